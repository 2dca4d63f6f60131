/*
 * Builds the main window in this order: generated controls, placement and scaling, then the log
 * table, its data source and the open dialog. resolveBindings then connects sources and controls
 * by name, and FormCreate opens the table. Form1 points at the window from the start of
 * construction and is cleared if construction throws or when the window is destroyed.
 */
#include "ui/fmain.h"

#include "log/data_link.h"
#include "log/field_link.h"
#include "ui/failure_report.h"

namespace errlog::ui {

TForm1::TForm1(engine::Session& engine, log::Desktop& desktop, QWidget* parent,
               int pixelsPerInch) try
    : Form(parent) {
    Form1 = this;
    setupUi(this);
    // Uses the given pixels per inch, or the screen's when 0 or a negative value is passed.
    loaded(pixelsPerInch > 0 ? pixelsPerInch : screenPixelsPerInch());

    // The non-visual components close the description, in its order.
    tbError = new TableComponent(engine, desktop, this);
    tbError->setObjectName(QStringLiteral("tbError"));
    tbError->table().setTableName(kDefaultTableName);
    tbError->table().setValidateWithMask(true);
    DataError = new DataSourceComponent(this);
    DataError->setObjectName(QStringLiteral("DataError"));
    // Only a name is stored here; resolveBindings turns it into the table, so every component must
    // exist before that call.
    DataError->setProperty("DataSet", QStringLiteral("tbError"));
    OpenDialog = new OpenFileDialog(this);
    OpenDialog->setObjectName(QStringLiteral("OpenDialog"));
    OpenDialog->setDefaultExt(QStringLiteral("*.db"));
    OpenDialog->setFileName(QStringLiteral("OstrelError.DB"));
    connect(bOpen, &QPushButton::clicked, this, [this] { bOpenClick(bOpen); });

    resolveBindings(*this);

    // The create handler runs once everything exists; its failure is shown at once and the
    // window is built all the same.
    try {
        FormCreate(this);
    } catch (...) {
        reportFailure(std::current_exception());
    }
} catch (...) {
    // A constructor's function-try-block rethrows when its handler ends, so only the global needs
    // resetting here.
    Form1 = nullptr;  // and the failure goes on
}

TForm1::~TForm1() {
    if (Form1 == this) Form1 = nullptr;
    const auto components = children();
    // All other children go first, so controls bound to the data source are gone before the source
    // and then the table are deleted.
    for (QObject* child : components)
        if (child != tbError && child != DataError) delete child;
    delete DataError;
    delete tbError;
}

void resolveBindings(QWidget& window) {
    auto component = [&window](const QVariant& name) {
        return name.isValid() ? window.findChild<QObject*>(name.toString()) : nullptr;
    };
    for (auto* source : window.findChildren<DataSourceComponent*>()) {
        auto* table = qobject_cast<TableComponent*>(component(source->property("DataSet")));
        // A missing or mistyped name sets a null data set rather than keeping an earlier one.
        source->source().setDataSet(table ? &table->table() : nullptr);
    }

    for (QWidget* control : window.findChildren<QWidget*>()) {
        auto* link = dynamic_cast<log::DataLink*>(control);
        if (!link) continue;
        if (auto* fieldLink = dynamic_cast<log::FieldLink*>(control))
            fieldLink->setFieldName(control->property("DataField").toString().toStdString());
        auto* source =
            qobject_cast<DataSourceComponent*>(component(control->property("DataSource")));
        link->setDataSource(source ? &source->source() : nullptr);
    }
}

void TForm1::FormCreate(QObject*) {
    tbError->table().open();
}

void TForm1::bOpenClick(QObject*) {
    if (!OpenDialog->execute()) return;
    const std::string name = OpenDialog->fileName().toStdString();
    // A cancelled dialog or an empty name leaves the open table as it is.
    if (name.empty()) return;
    // The table takes a new name only while closed; a pending edit goes with the close.
    log::LogTable& table = tbError->table();
    table.close();
    table.setTableName(name);
    table.open();
}

}  // namespace errlog::ui

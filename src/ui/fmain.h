#pragma once

#include <QWidget>

#include "ui/log_components.h"
#include "ui/ui_fmain.h"

class QFileDialog;

namespace errlog::ui {

// The main window `Form1`: built from its form description (fmain.ui for the controls,
// then the non-visual components), its data bindings resolved by name, then FormCreate.
class TForm1 : public QWidget, public ::Ui::TForm1 {
    Q_OBJECT
public:
    inline static const char* const kDefaultTableName = "c:\\BrindleError";

    TForm1(engine::Session& engine, log::Desktop& desktop, QWidget* parent = nullptr);
    // The views go first and the log table last, closed without saving.
    ~TForm1() override;

    // Opens tbError; nothing else.
    void FormCreate(QObject* sender);

    TableComponent* tbError = nullptr;
    DataSourceComponent* DataError = nullptr;
    QFileDialog* OpenDialog = nullptr;

private:
    void resolveBindings();
};

}  // namespace errlog::ui

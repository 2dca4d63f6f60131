#pragma once

#include "ui/form.h"
#include "ui/log_components.h"
#include "ui/open_file_dialog.h"
#include "ui/ui_fmain.h"

namespace errlog::ui {

// The main window `Form1`: built from its form description (fmain.ui for the controls,
// then the non-visual components), scaled to the screen, its data bindings resolved by name,
// then FormCreate.
class TForm1 : public Form, public ::Ui::TForm1 {
    Q_OBJECT
public:
    inline static const char* const kDefaultTableName = "c:\\BrindleError";

    // pixelsPerInch: the screen's, or 0 to ask the screen.
    TForm1(engine::Session& engine, log::Desktop& desktop, QWidget* parent = nullptr,
           int pixelsPerInch = 0);
    // The views go first and the log table last, closed without saving.
    ~TForm1() override;

    // Opens tbError; nothing else.
    void FormCreate(QObject* sender);
    // Lets the user pick another log in OpenDialog and opens it in place of the one on view.
    void bOpenClick(QObject* sender);

    TableComponent* tbError = nullptr;
    DataSourceComponent* DataError = nullptr;
    OpenFileDialog* OpenDialog = nullptr;
};

// The main window from the moment its construction starts; empty again once it is destroyed
// or its construction failed.
inline TForm1* Form1 = nullptr;

// Every property of the window's controls and components that names another component
// (a control's DataSource, the data source's DataSet) is looked up by that name among the
// window's components; a name that matches nothing, or names a component of another kind,
// leaves the reference empty.
void resolveBindings(QWidget& window);

}  // namespace errlog::ui

/*
 * Tests keyboard focus in the main window: which control has the focus on first activation, the
 * Tab and Shift+Tab order across the fields, the button and the grid, and the focus coming back
 * after the window is minimised and restored. The fixture creates a three-row default log before
 * building the window, so the window opens on data. focused() names whichever widget Qt reports as
 * focused.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "gui_test_support.h"
#include "ui/fmain.h"
#include "ui/qt_desktop.h"
#include "window_test_support.h"

namespace errlog::ui::test {
namespace {

class FocusTest : public ::testing::Test {
protected:
    FocusTest() {
        std::filesystem::remove_all(driveC());
        std::filesystem::create_directories(driveC());
        // Created before the window, since the window opens the default log while it is
        // constructed.
        createLog(engine, "c:\\BrindleError", 3);
        form = std::make_unique<TForm1>(engine, desktop);
    }
    static QString focused() {
        const QWidget* w = QApplication::focusWidget();
        // A readable placeholder so a missing focus shows up as a clear mismatch instead of a null
        // pointer.
        return w ? w->objectName() : QStringLiteral("(none)");
    }

    engine::Session engine;
    QtDesktop desktop;
    ReportedFailures failures;
    std::unique_ptr<TForm1> form;
};

TEST_F(FocusTest, TheGridHasTheFocusWhenTheWindowIsFirstActivated) {
    showActive(*form);
    EXPECT_EQ(focused(), "wwDBGrid1");
}

TEST_F(FocusTest, TabTakesTheFieldsInTabOrderWithOperationLastAndComesBackToTheGrid) {
    showActive(*form);
    // Starts the Tab walk from the button, which is the stop just before DBEdit1.
    form->bOpen->setFocus(Qt::MouseFocusReason);
    // From ObjectName Tab skips the Operation row below it and comes back to it after Error.
    const QStringList forward = {"DBEdit1", "DBEdit2", "DBEdit3", "DBEdit4",  "DBEdit5",
                                 "DBEdit6", "DBEdit7", "DBMemo1", "wwDBGrid1"};
    for (const QString& next : forward) {
        pressKey(Qt::Key_Tab);
        EXPECT_EQ(focused(), next);
    }
    // The backward walk starts from the memo, the stop just after DBEdit7.
    form->DBMemo1->setFocus(Qt::MouseFocusReason);
    const QStringList backward = {"DBEdit7", "DBEdit6", "DBEdit5", "DBEdit4",  "DBEdit3",
                                  "DBEdit2", "DBEdit1", "bOpen",   "wwDBGrid1"};
    for (const QString& previous : backward) {
        pressKey(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(focused(), previous);
    }
    // Panels, labels and the splitter are never tab stops.
    for (const QWidget* w : std::initializer_list<const QWidget*>{
             form->Panel1, form->Panel2, form->Splitter1, form->Label1, form->Label7})
        EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->objectName().toStdString();
}

TEST_F(FocusTest, RestoringAMinimisedWindowGivesTheFocusBackToItsControl) {
    showActive(*form);
    form->DBEdit3->setFocus(Qt::TabFocusReason);
    form->showMinimized();
    // Clearing the active window leaves Qt with no focus widget, as when the user has switched to
    // another window.
    QApplication::setActiveWindow(nullptr);
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    form->showNormal();
    // Activating the window again must give the focus back to the control that had it before,
    // DBEdit3.
    QApplication::setActiveWindow(form.get());
    EXPECT_EQ(focused(), "DBEdit3");
}

}  // namespace
}  // namespace errlog::ui::test

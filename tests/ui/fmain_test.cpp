/*
 * Tests the main log window TForm1 built over an engine Session and a QtDesktop: which components
 * it creates and in what order, how the names in its bindings join the views to the table tbError
 * through DataError, and how opening a missing, sample, read-only, password-protected or
 * incomplete log turns out. The fixture empties driveC before every test, so a test creates the
 * files it needs before makeForm, because the window opens the default table while it is
 * constructed. Problems the window reports are gathered in ReportedFailures, while an open called
 * directly by a test throws its error instead.
 */
#include "ui/fmain.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <string>
#include <vector>

#include "cli/sample_log.h"
#include "engine/engine_error.h"
#include "gui_test_support.h"
#include "log/failure_text.h"
#include "log/log_error.h"
#include "ui/qt_desktop.h"

namespace errlog::ui::test {
namespace {

// Reads the object names of the direct children in children() order, which for QObject is the
// order they were added, so the result shows both creation order and which object owns each one.
QStringList childNames(const QObject& parent) {
    QStringList names;
    for (const QObject* child : parent.children()) names << child->objectName();
    return names;
}

using errlog::testing::failure;

// A window over the default log, which each test lays out as it needs.
class FormTest : public ::testing::Test {
protected:
    FormTest() {
        // Wipes whatever earlier tests left on the drive, so every test starts with no default log
        // until it creates one.
        std::filesystem::remove_all(driveC()), std::filesystem::create_directories(driveC());
    }

    // A fresh window for each call; its constructor already tries to open the default table, so
    // any log it should find must exist before this.
    std::unique_ptr<TForm1> makeForm() { return std::make_unique<TForm1>(engine, desktop); }
    // The table is only reached through the tbError component, the same object the views are bound
    // to.
    log::LogTable& table(TForm1& form) { return form.tbError->table(); }
    // Points the window's table at another file.
    void reopen(TForm1& form, const std::string& name) {
        // Closes, renames, then opens, so the views see a complete new open of the other file, as
        // the window does for its own table.
        table(form).close();
        table(form).setTableName(name);
        table(form).open();
    }

    engine::Session engine;
    QtDesktop desktop;
    // Collects the messages the window reports instead of throwing, as when the default log is
    // missing at construction.
    ReportedFailures failures;
};

TEST_F(FormTest, ComponentsAreCreatedInTheDescriptionsOrderAndOwnedByTheWindow) {
    auto form = makeForm();
    EXPECT_EQ(form->objectName(), "Form1");
    EXPECT_EQ(form->windowTitle(), "Pregled napak");
    // The non-visual components tbError, DataError and OpenDialog are children too, after the
    // visible ones, so the window owns and deletes them.
    EXPECT_EQ(childNames(*form), QStringList({"Splitter1", "wwDBGrid1", "Panel1", "Panel2",
                                              "DBMemo1", "tbError", "DataError", "OpenDialog"}));
    EXPECT_EQ(childNames(*form->Panel1), QStringList({"bOpen"}));
    EXPECT_EQ(
        childNames(*form->Panel2),
        QStringList({"Label1", "Label2", "Label3", "Label4", "Label5", "Label6", "Label7",
                     "DBEdit1", "DBEdit2", "DBEdit3", "DBEdit4", "DBEdit5", "DBEdit6", "DBEdit7"}));
    EXPECT_EQ(form->bOpen->text(), "Odpri novo");
    EXPECT_EQ(form->Label7->text(), "Operation:");
    EXPECT_EQ(form->DBEdit7->geometry(), QRect(88, 95, 729, 21));
    // The label's width follows its font, so only its right edge is fixed at the design value.
    EXPECT_EQ(form->Label6->x() + form->Label6->width(), 81);  // sized to the font, right-aligned
    // The memo starts where Panel2 ends and takes the rest of the 632-pixel height: 632 - 447 =
    // 185.
    EXPECT_EQ(form->DBMemo1->geometry(), QRect(0, 447, 825, 185));
}

TEST_F(FormTest, BindingsAreResolvedByName) {
    auto form = makeForm();
    log::DataSource& source = form->DataError->source();
    EXPECT_EQ(source.name(), "DataError");
    EXPECT_EQ(source.dataSet(), &table(*form));
    EXPECT_EQ(table(*form).name(), "tbError");
    EXPECT_EQ(table(*form).tableName(), "c:\\BrindleError");
    EXPECT_TRUE(table(*form).validateWithMask());
    EXPECT_EQ(form->wwDBGrid1->dataSource(), &source);
    // Every field view and the memo are paired with the field they must show, and all of them
    // share the one DataError source.
    const std::pair<log::FieldLink*, const char*> fields[] = {
        {form->DBEdit1, "FormName"},     {form->DBEdit2, "ControlName"},
        {form->DBEdit3, "SenderName"},   {form->DBEdit4, "ObjectName"},
        {form->DBEdit5, "ExceptObject"}, {form->DBEdit6, "Error"},
        {form->DBEdit7, "Operation"},    {form->DBMemo1, "SenderProp"},
    };
    for (const auto& [link, name] : fields) {
        // The streamed name tells which pair failed, since the message would otherwise not say
        // which view it was.
        EXPECT_EQ(link->dataSource(), &source) << name;
        EXPECT_EQ(link->fieldName(), name);
    }
}

// Bindings are looked up again here after the names were changed; the window's own are
// covered above.
TEST_F(FormTest, ABindingNameThatMatchesNothingLeavesTheReferenceEmptyWithoutAnError) {
    // Two rows, so DBEdit1 shows text before the names are changed and its emptying at the end is
    // visible.
    createLog(engine, "c:\\BrindleError", 2);
    auto form = makeForm();
    ASSERT_TRUE(failures.messages.empty());
    ASSERT_NE(form->DBEdit1->text(), "");
    form->DBEdit3->setProperty("DataSource", QStringLiteral("DataErrors"));  // no such name
    form->DBEdit4->setProperty("DataSource", QStringLiteral("tbError"));     // not a data source
    // A table name that matches nothing, so the data source itself loses its data set.
    form->DataError->setProperty("DataSet", QStringLiteral("tbErrors"));
    // Looks every name up again; a name with no match, or one naming a component of the wrong
    // kind, gives a null reference and no report.
    EXPECT_NO_THROW(resolveBindings(*form));
    EXPECT_TRUE(failures.messages.empty());
    EXPECT_EQ(form->DBEdit3->dataSource(), nullptr);
    EXPECT_EQ(form->DBEdit4->dataSource(), nullptr);
    EXPECT_EQ(form->DataError->source().dataSet(), nullptr);
    // The other views keep their data source, which now has no table to show.
    EXPECT_EQ(form->DBEdit1->dataSource(), &form->DataError->source());
    // DBEdit1 is still bound, but its source now has no data set, so it shows nothing.
    EXPECT_EQ(form->DBEdit1->text(), "");
}

// No log is created, so the window's own open at construction fails and goes to the failures list
// rather than throwing.
TEST_F(FormTest, MissingDefaultLogIsReportedOnceAndTheWindowHasEmptyViews) {
    auto form = makeForm();
    ASSERT_EQ(failures.messages.size(), 1u);
    // The message names the missing file; streaming it shows the text when the check fails.
    EXPECT_NE(failures.messages[0].find("BrindleError"), std::string::npos) << failures.messages[0];
    EXPECT_FALSE(table(*form).active());
    EXPECT_EQ(form->DBEdit1->text(), "");
    EXPECT_EQ(form->DBMemo1->toPlainText(), "");
    EXPECT_EQ(form->wwDBGrid1->model()->rowCount(), 0);
}

TEST_F(FormTest, SampleLogOpensOnItsFirstRowInEveryView) {
    createLog(engine, "c:\\BrindleError", 5);
    // The first row is read straight from the engine, independently of the window, to compare with
    // what each view shows.
    const auto first =
        engine.openTable("c:\\BrindleError", "PARADOX", engine::OpenMode::ReadOnly)->row(0);
    auto form = makeForm();
    EXPECT_TRUE(failures.messages.empty());
    ASSERT_TRUE(table(*form).active());
    // Record numbers count from 1, so the first row is record 1.
    EXPECT_EQ(table(*form).recNo(), 1u);
    // The value at index 3 of that row is a plain string and is what DBEdit1 must show.
    EXPECT_EQ(form->DBEdit1->text().toStdString(), std::get<std::string>(first[3]));
    EXPECT_EQ(form->DBEdit6->text().toStdString(), engine::plainText(first[10]));
    EXPECT_EQ(form->wwDBGrid1->model()->rowCount(), 5);
    EXPECT_EQ(form->wwDBGrid1->currentIndex().row(), 0);
    // The memo shows CR LF line breaks as plain LF, so the stored text is converted the same way
    // before comparing.
    EXPECT_EQ(form->DBMemo1->toPlainText().toStdString(),
              QString::fromStdString(engine::plainText(first[11]))
                  .replace(QLatin1String("\r\n"), QLatin1String("\n"))
                  .toStdString());
}

TEST_F(FormTest, ReadOnlyFileOpensWithoutAMessageAndRefusesChanges) {
    const auto folder = freshFolder("readonly");
    // Both the table file and its memo file are copied, since the table is opened together with
    // its memo file.
    for (const char* file : {"ERRLOG.DB", "ERRLOG.MB"}) {
        std::filesystem::copy_file(
            std::filesystem::path(ERRLOG_FIXTURES_DIR) / "paradox/pxlib" / file, folder / file);
        // Only read permissions are left, so the table has to open without write access.
        std::filesystem::permissions(
            folder / file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    }
    auto form = makeForm();
    reopen(*form, (folder / "ERRLOG.DB").string());
    EXPECT_FALSE(table(*form).canModify());
    EXPECT_EQ(form->DBEdit1->text(), "frmGlavna");
    // Member pointers let the same check run for edit and for insert: each must throw this exact
    // ComponentError and leave the table browsing.
    for (auto action : {&log::LogTable::edit, &log::LogTable::insert}) {
        EXPECT_EQ(failure<log::ComponentError>([&] { (table(*form).*action)(); }),
                  "tbError: Cannot modify a read-only dataset");
        EXPECT_EQ(table(*form).state(), log::DataSetState::Browse);
    }
}

TEST_F(FormTest, PasswordTableAsksUntilOpenedAndNotAgainInTheRun) {
    const auto folder = freshFolder("secret");
    std::filesystem::copy_file(
        std::filesystem::path(ERRLOG_FIXTURES_DIR) / "paradox/pxlib/SECRET.DB",
        folder / "SECRET.DB");
    const std::string name = (folder / "SECRET.DB").string();
    auto form = makeForm();
    table(*form).close();
    table(*form).setTableName(name);
    {
        // Records each dialog shown; with no answerer given it is used here to cancel the password
        // prompt.
        ModalAnswers cancel;
        try {
            // A cancelled prompt must end in an EngineError with InsufficientRights; a
            // ComponentError would mean the table opened and a view then complained about a field.
            table(*form).open();
            FAIL() << "opened without a password";
        } catch (const log::ComponentError& e) {
            // The log has no FormName: the table opened after all.
            FAIL() << e.what();
        } catch (const engine::EngineError& e) {
            EXPECT_EQ(e.code(), engine::code::InsufficientRights);
        }
        ASSERT_EQ(cancel.shown.size(), 1u);
        EXPECT_EQ(cancel.shown[0].title, "Enter password");
        EXPECT_FALSE(table(*form).active());
    }
    // Builds an answerer that types the given password into the dialog's Password field, clicks OK
    // and returns the dialog's result.
    auto typeAndClick = [](const char* password) {
        return [password](QDialog& dialog) {
            dialog.findChild<QLineEdit*>("Password")->setText(password);
            dialog.findChild<QPushButton*>("OK")->click();
            return dialog.result();
        };
    };
    {
        int asked = 0;
        // The first prompt gets a wrong password and the next the right one, so exactly two
        // dialogs are expected before the table opens.
        ModalAnswers wrongThenRight([&](QDialog& dialog) {
            return typeAndClick(asked++ == 0 ? "wrong" : "secret")(dialog);
        });
        // SECRET.DB has no SenderProp field, so the open succeeds but throws the memo's
        // missing-field error; the table stays active with its 3 rows.
        EXPECT_EQ(failure<log::ComponentError>([&] { table(*form).open(); }),
                  "DBMemo1: Field 'SenderProp' not found");
        EXPECT_EQ(wrongThenRight.shown.size(), 2u);
        EXPECT_TRUE(table(*form).active());
        EXPECT_EQ(table(*form).recordCount(), 3u);
    }
    // Any dialog shown from here on is recorded, and none may appear: the accepted password is
    // kept for the rest of the run.
    ModalAnswers none;
    table(*form).close();
    // The same missing-field error is thrown again, yet no password is asked for and the table
    // stays open.
    EXPECT_THROW(table(*form).open(), log::ComponentError);
    EXPECT_TRUE(table(*form).active());
    EXPECT_TRUE(none.shown.empty());
}

// The views are told of the open memo first, then DBEdit7 down to DBEdit1; the first that
// misses its field is reported, and the table stays open.
TEST_F(FormTest, TheFirstViewInTheBindingOrderThatMissesItsFieldIsReported) {
    // The fields removed from the sample log, and the single report expected from the window.
    struct Case {
        std::vector<std::string> without;
        const char* report;
    };
    // With both FormName and Operation gone only DBEdit7 is reported, because it is told before
    // DBEdit1; with SenderProp gone the memo wins, being told first of all.
    const Case cases[] = {
        {{"Operation"}, "DBEdit7: Field 'Operation' not found"},
        {{"FormName"}, "DBEdit1: Field 'FormName' not found"},
        {{"FormName", "Operation"}, "DBEdit7: Field 'Operation' not found"},
        {{"FormName", "ControlName"}, "DBEdit2: Field 'ControlName' not found"},
        {{"Operation", "SenderProp"}, "DBMemo1: Field 'SenderProp' not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        // Each case starts from an empty drive, because the log file is created anew with a
        // different structure.
        std::filesystem::remove_all(driveC());
        std::filesystem::create_directories(driveC());
        auto structure = cli::sampleLogStructure(false);
        std::vector<int> dropped;
        for (const auto& field : c.without) dropped.push_back(structure.fieldIndex(field));
        // Sorting the indices from highest to lowest keeps the lower ones valid while erasing:
        // removing index 10 before index 3 leaves index 3 on the same field.
        std::sort(dropped.rbegin(), dropped.rend());
        for (int i : dropped) structure.fields.erase(structure.fields.begin() + i);
        engine.createTable("c:\\BrindleError", "PARADOX", structure);
        cli::SampleLogRows sample(7, false);
        std::vector<engine::Row> rows{sample.next(), sample.next()};
        // The same columns are removed from each row so the rows match the reduced structure they
        // are appended to.
        for (auto& row : rows)
            for (int i : dropped) row.erase(row.begin() + i);
        engine.openTable("c:\\BrindleError", "PARADOX", engine::OpenMode::ReadWrite)
            ->appendRows(rows);

        // The failures list is shared by every case in the loop, so it is cleared before this
        // case's window is made.
        failures.messages.clear();
        auto form = makeForm();
        // Exactly one message: the window reports the first view that misses its field and no
        // others.
        EXPECT_EQ(failures.messages, std::vector<std::string>{c.report});
        EXPECT_TRUE(table(*form).active());
        EXPECT_EQ(form->wwDBGrid1->model()->rowCount(), 2);
    }
}

TEST_F(FormTest, LogWithoutSenderPropStaysOpenWithTheRowsInTheGrid) {
    const auto folder = freshFolder("noprop");
    const std::string name = (folder / "NOPROP.DB").string();
    // A two-row log made without the SenderProp field.
    createLog(engine, name, 2, "SenderProp");
    auto form = makeForm();
    table(*form).close();
    table(*form).setTableName(name);
    // Opened directly here, the missing field is thrown as a ComponentError instead of being
    // reported, and the table still opens.
    EXPECT_EQ(failure<log::ComponentError>([&] { table(*form).open(); }),
              "DBMemo1: Field 'SenderProp' not found");
    EXPECT_TRUE(table(*form).active());
    EXPECT_EQ(form->wwDBGrid1->model()->rowCount(), 2);
    // The memo stays empty while the other views and the grid show the rows.
    EXPECT_EQ(form->DBMemo1->toPlainText(), "");

    // The next open of a complete log binds every view again.
    table(*form).close();
    // A one-row default log with every field, so all views, the memo included, must get text
    // again.
    createLog(engine, "c:\\BrindleError", 1);
    table(*form).setTableName("c:\\BrindleError");
    table(*form).open();
    EXPECT_NE(form->DBEdit1->text(), "");
    EXPECT_NE(form->DBMemo1->toPlainText(), "");
}

}  // namespace
}  // namespace errlog::ui::test

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <functional>

#include "cli/sample_log.h"
#include "engine/engine_error.h"
#include "gui_test_support.h"
#include "log/failure_text.h"
#include "log/log_error.h"
#include "ui/fmain.h"
#include "ui/qt_desktop.h"
#include "window_test_support.h"

// Paths in failure messages as text.
static void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace errlog::ui::test {
namespace {

using log::DataSetState;

// The user's side of the open dialog: what it proposed, and the answer typed into its name
// box as a person would type it.
struct Dialogs {
    struct Seen {
        QString proposed;  // the full path that confirming as it stands gives
        QString folder;    // the folder listed
        QString nameBox;
        QFileDialog::FileMode fileMode;
        QStringList filters;
        QString defaultSuffix;
        bool sizeGrip;
        QWidget* parent;
        Qt::WindowModality modality;
    };
    // Confirms path; an empty path cancels.
    void answer(QString path) { answers.push_back(std::move(path)); }
    // Confirms what the dialog proposes, unchanged.
    void confirmProposal() { answers.push_back(kAsProposed); }

    inline static const QString kAsProposed = QStringLiteral("<as proposed>");
    std::vector<QString> answers;
    std::vector<Seen> seen;
    ModalAnswers modal{[this](QDialog& dialog) {
        auto& files = dynamic_cast<QFileDialog&>(dialog);
        // Qt's own dialog names its name box so.
        auto* nameBox = files.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!nameBox) {
            ADD_FAILURE() << "the dialog has no name box";
            return int(QDialog::Rejected);
        }
        seen.push_back({files.selectedFiles().value(0), files.directory().absolutePath(),
                        nameBox->text(), files.fileMode(), files.nameFilters(),
                        files.defaultSuffix(), files.isSizeGripEnabled(), files.parentWidget(),
                        files.windowModality()});
        const QString path = answers.empty() ? QString() : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        if (path.isEmpty()) return int(QDialog::Rejected);
        if (path != kAsProposed) nameBox->setText(path);
        static_cast<QDialog&>(files).accept();
        return files.result();
    }};
};

using errlog::testing::failure;

class OpenCommandTest : public ::testing::Test {
protected:
    OpenCommandTest() {
        std::filesystem::remove_all(driveC());
        std::filesystem::create_directories(driveC());
        createLog(engine, "c:\\BrindleError", 3);
        folder = freshFolder("open");
        createLog(engine, path("OTHER.DB").toStdString(), 5);
        form = std::make_unique<TForm1>(engine, desktop);
    }
    QString path(const char* name) const {
        return QString::fromStdString((folder / name).string());
    }
    log::LogTable& table() { return form->tbError->table(); }

    engine::Session engine;
    QtDesktop desktop;
    ReportedFailures failures;
    std::filesystem::path folder;
    std::unique_ptr<TForm1> form;
    Dialogs dialogs;
};

TEST_F(OpenCommandTest, TheDialogListsEveryFileAndProposesTheDefaultNameAtFirstUse) {
    table().moveBy(1);
    form->bOpenClick(form->bOpen);
    ASSERT_EQ(dialogs.seen.size(), 1u);
    const auto& seen = dialogs.seen[0];
    EXPECT_EQ(QFileInfo(seen.proposed).fileName(), "OstrelError.DB");
    EXPECT_TRUE(QFileInfo(seen.proposed).isAbsolute());
    EXPECT_EQ(seen.fileMode, QFileDialog::AnyFile);  // the file need not exist
    EXPECT_EQ(seen.filters, QStringList());
    EXPECT_EQ(seen.defaultSuffix, "db");
    EXPECT_TRUE(seen.sizeGrip);
    EXPECT_EQ(seen.parent, form.get());
    EXPECT_EQ(seen.modality, Qt::ApplicationModal);
    EXPECT_EQ(form->OpenDialog->defaultExt(), "*.db");

    // Cancelled: nothing changed.
    EXPECT_EQ(form->OpenDialog->fileName(), "OstrelError.DB");
    EXPECT_EQ(table().tableName(), "c:\\BrindleError");
    EXPECT_TRUE(table().active());
    EXPECT_EQ(table().recNo(), 2u);
}

TEST_F(OpenCommandTest, AConfirmedFileIsOpenedOnItsFirstRowAndProposedNextTime) {
    dialogs.answer(path("OTHER.DB"));
    form->bOpenClick(form->bOpen);
    EXPECT_EQ(table().tableName(), path("OTHER.DB").toStdString());
    EXPECT_EQ(form->OpenDialog->fileName(), path("OTHER.DB"));
    ASSERT_TRUE(table().active());
    EXPECT_EQ(table().recordCount(), 5u);
    EXPECT_EQ(table().recNo(), 1u);
    EXPECT_NE(form->DBEdit1->text(), "");

    form->bOpenClick(form->bOpen);  // cancelled
    EXPECT_EQ(dialogs.seen.back().proposed, path("OTHER.DB"));
    EXPECT_EQ(table().tableName(), path("OTHER.DB").toStdString());
    EXPECT_TRUE(table().active());
}

TEST_F(OpenCommandTest, AFileThatFailsLeavesTheTableClosedOnItAndTheNextOpenWorks) {
    dialogs.answer(path("MISSING.DB"));
    EXPECT_NE(failure([&] { form->bOpenClick(form->bOpen); }).find("MISSING.DB"),
              std::string::npos);
    EXPECT_FALSE(table().active());
    EXPECT_EQ(table().tableName(), path("MISSING.DB").toStdString());
    for (DbEdit* edit : form->findChildren<DbEdit*>()) EXPECT_EQ(edit->text(), "");
    EXPECT_EQ(form->DBMemo1->toPlainText(), "");
    EXPECT_EQ(form->wwDBGrid1->model()->rowCount(), 0);

    // A cancel changes nothing; then the failed path is proposed and a good file opens.
    form->bOpenClick(form->bOpen);
    EXPECT_FALSE(table().active());
    dialogs.answer(path("OTHER.DB"));
    form->bOpenClick(form->bOpen);
    EXPECT_EQ(dialogs.seen[1].proposed, path("MISSING.DB"));
    EXPECT_EQ(dialogs.seen[2].proposed, path("MISSING.DB"));
    EXPECT_TRUE(table().active());
    EXPECT_EQ(table().recordCount(), 5u);
}

TEST_F(OpenCommandTest, AfterAFailureInAMissingFolderTheWholePathIsProposedAndConfirmed) {
    struct Case {
        const char* what;
        QString failed;
        QString listed;  // the nearest folder that exists
    };
    const QString here = QString::fromStdString(folder.string());
    for (const Case& c : {Case{"folder gone", path("gone/ERRORS.DB"), here},
                          Case{"two folders gone", path("gone/deeper/ERRORS.DB"), here},
                          Case{"from the root", QStringLiteral("/no/such/dir/X.DB"), "/"}}) {
        SCOPED_TRACE(c.what);
        dialogs.seen.clear();
        dialogs.answer(c.failed);
        EXPECT_NE(failure([&] { form->bOpenClick(form->bOpen); }), "");
        ASSERT_EQ(table().tableName(), c.failed.toStdString());

        dialogs.confirmProposal();
        EXPECT_NE(failure([&] { form->bOpenClick(form->bOpen); }), "");
        ASSERT_EQ(dialogs.seen.size(), 2u);
        EXPECT_EQ(dialogs.seen[1].proposed, c.failed);
        EXPECT_EQ(dialogs.seen[1].folder, c.listed);
        EXPECT_EQ(QDir(c.listed).filePath(dialogs.seen[1].nameBox), c.failed);
        // Confirmed as proposed, the same file is tried again.
        EXPECT_EQ(form->OpenDialog->fileName(), c.failed);
        EXPECT_EQ(table().tableName(), c.failed.toStdString());
        EXPECT_FALSE(table().active());
    }
    // A proposal in a folder that exists is its file's name in that folder.
    dialogs.answer(path("OTHER.DB"));
    form->bOpenClick(form->bOpen);
    form->bOpenClick(form->bOpen);  // cancelled
    EXPECT_EQ(dialogs.seen.back().folder, here);
    EXPECT_EQ(dialogs.seen.back().nameBox, "OTHER.DB");
}

TEST_F(OpenCommandTest, ATypedNameWithoutExtensionGetsTheDefaultOne) {
    createLog(engine, path("TYPED.db").toStdString(), 2);
    dialogs.answer(path("TYPED"));
    form->bOpenClick(form->bOpen);
    EXPECT_EQ(form->OpenDialog->fileName(), path("TYPED.db"));
    EXPECT_TRUE(table().active());
    EXPECT_EQ(table().recordCount(), 2u);
}

TEST_F(OpenCommandTest, ConfirmingTheFileOnViewRereadsItAndDropsAPendingEdit) {
    auto log = memoryLog(4);
    std::vector<OpenCall> opens;
    openInMemory(table(), log, &opens);
    dialogs.answer(path("OTHER.DB"));
    form->bOpenClick(form->bOpen);
    const int formName = table().findField("FormName")->index();
    QAbstractItemModel& rows = *form->wwDBGrid1->model();
    const QString firstBefore = rows.index(0, formName).data().toString();
    ASSERT_NE(firstBefore, "");
    ASSERT_EQ(rows.rowCount(), 4);

    // Another program changes the log meanwhile: a new first row, and one more at the end.
    auto first = log->rows[0];
    first[log->info.structure.fieldIndex("FormName")] = std::string("frmFirst");
    log->rows.insert(log->rows.begin(), first);
    log->rows.push_back(log->rows.back());
    const auto stored = log->rows;
    table().moveBy(2);
    table().edit();
    table().findField("FormName")->setText("frmChanged");

    dialogs.answer(path("OTHER.DB"));
    form->bOpenClick(form->bOpen);
    EXPECT_EQ(opens.size(), 2u);
    EXPECT_EQ(table().state(), DataSetState::Browse);
    EXPECT_EQ(table().recNo(), 1u);
    EXPECT_EQ(rows.rowCount(), 6);
    EXPECT_EQ(rows.index(0, formName).data().toString(), "frmFirst");
    EXPECT_EQ(form->DBEdit1->text(), "frmFirst");
    EXPECT_EQ(log->writes, 0);
    EXPECT_EQ(log->rows, stored);
    EXPECT_TRUE(log->locked.empty());
}

TEST_F(OpenCommandTest, AnyExtensionReachesTheEngineWithItsDriverType) {
    struct Case {
        const char* file;
        const char* driverType;
    };
    std::vector<OpenCall> calls;
    openInMemory(table(), memoryLog(1), &calls);
    for (const Case& c : {Case{"ERRORS.DBF", "DBASE"}, Case{"errors.txt", "ASCIIDRV"},
                          Case{"ERRORS.LOG", "PARADOX"}, Case{"Errors.Db", "PARADOX"}}) {
        SCOPED_TRACE(c.file);
        dialogs.answer(path(c.file));
        form->bOpenClick(form->bOpen);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().name, path(c.file).toStdString());
        EXPECT_EQ(calls.back().driverType, c.driverType);
    }
}

// A text log has no memo: the window says so, shows its rows, and edits and appends to it.
TEST_F(OpenCommandTest, ATextLogIsOpenedBrowsedEditedAndAppendedTo) {
    cli::SampleOptions options;
    options.rows = 3;
    cli::writeSampleLog(engine, path("TEXTLOG.TXT").toStdString(), options);
    dialogs.answer(path("TEXTLOG.TXT"));
    EXPECT_EQ(failure<log::ComponentError>([&] { form->bOpenClick(form->bOpen); }),
              "DBMemo1: Field 'SenderProp' not found");
    ASSERT_TRUE(table().active());
    // The grid walks a text log's rows: it holds those on screen, here all of them.
    showActive(*form);
    EXPECT_EQ(form->wwDBGrid1->model()->rowCount(), 3);

    table().last();
    table().edit();
    table().setFieldValue(*table().findField("Operation"), std::string("Shrani"));
    table().post();
    table().append();
    table().setFieldValue(*table().findField("AppName"), std::string("Nabava"));
    table().post();
    EXPECT_EQ(form->wwDBGrid1->model()->rowCount(), 4);
    table().close();

    auto log =
        engine.openTable(path("TEXTLOG.TXT").toStdString(), "ASCIIDRV", engine::OpenMode::ReadOnly);
    ASSERT_EQ(log->rowCount(), 4u);
    EXPECT_EQ(log->row(2)[7], engine::Value{std::string("Shrani")});
    EXPECT_EQ(log->row(3)[0], engine::Value{std::string("Nabava")});
}

// A dBASE log is walked: a row deleted, here or by another program, leaves the rows above it
// where they were and the next row takes its line.
TEST_F(OpenCommandTest, ADbaseLogKeepsItsLinesWhenRowsAreDeleted) {
    cli::SampleOptions options;
    options.rows = 40;
    const auto file = path("WALK.DBF").toStdString();
    cli::writeSampleLog(engine, file, options);
    dialogs.answer(path("WALK.DBF"));
    form->bOpenClick(form->bOpen);
    ASSERT_TRUE(table().active());
    showActive(*form);
    DbGrid& grid = *form->wwDBGrid1;
    const int tick = [&] {
        for (int c = 0; c < grid.columnCount(); ++c)
            if (grid.columnFieldName(c) == QLatin1String("TickCount")) return c;
        return -1;
    }();
    const auto shown = [&](int row) { return grid.cellText(row, tick); };
    for (int i = 0; i < 3; ++i) table().next();
    ASSERT_EQ(grid.currentRow(), 3);
    const QString above = shown(2), third = shown(5);

    table().deleteRecord();
    EXPECT_EQ(grid.currentRow(), 3);
    EXPECT_EQ(shown(2), above);
    EXPECT_EQ(shown(4), third);

    // Another opener deletes the row below; the next move steps over it.
    const QString current = shown(3), afterIt = shown(5);
    auto other = engine.openTable(file, "DBASE", engine::OpenMode::ReadWrite);
    other->deleteRow(4);  // rows 0-2 above, the current one, then the one below it
    table().next();
    EXPECT_EQ(grid.currentRow(), 4);
    EXPECT_EQ(shown(3), current);
    EXPECT_EQ(shown(4), afterIt);
    EXPECT_EQ(grid.verticalScrollBar()->value(), 1);
}

TEST_F(OpenCommandTest, ClickingTheButtonFirstHandsTheTypedTextToTheRowWithoutSaving) {
    auto log = memoryLog(3);
    openInMemory(table(), log);
    dialogs.answer(path("OTHER.DB"));
    form->bOpenClick(form->bOpen);
    showActive(*form);

    // Cancelled: the edit is still pending, with the typed text in the row.
    form->DBEdit2->setFocus(Qt::TabFocusReason);
    typeText("btnNew");
    click(*form->bOpen);
    EXPECT_EQ(QApplication::focusWidget(), form->bOpen);
    EXPECT_EQ(dialogs.seen.size(), 2u);
    EXPECT_EQ(table().state(), DataSetState::Edit);
    EXPECT_EQ(table().findField("ControlName")->asString(), "btnNew");
    EXPECT_EQ(log->writes, 0);

    // The memo hands over its text the same way, line breaks as the table stores them.
    form->DBMemo1->setFocus(Qt::MouseFocusReason);
    form->DBMemo1->selectAll();
    typeText("Tag=1");
    pressKey(Qt::Key_Return, Qt::NoModifier, "\r");
    typeText("Top=2");
    click(*form->bOpen);
    EXPECT_EQ(dialogs.seen.size(), 3u);
    EXPECT_EQ(table().findField("SenderProp")->asString(), "Tag=1\r\nTop=2");
    EXPECT_EQ(table().findField("ControlName")->asString(), "btnNew");
    EXPECT_EQ(log->writes, 0);

    // Confirmed: the edit goes with the close.
    dialogs.answer(path("OTHER.DB"));
    click(*form->bOpen);
    EXPECT_EQ(table().state(), DataSetState::Browse);
    EXPECT_NE(form->DBEdit2->text(), "btnNew");
    EXPECT_NE(form->DBMemo1->toPlainText(), "Tag=1\nTop=2");
    EXPECT_EQ(log->writes, 0);
}

// Processes events until done() holds or five seconds have passed.
bool waitFor(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired()) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
    return done();
}

TEST_F(OpenCommandTest, TheCompletionListClosesWithTheDialog) {
    // A person types the name, the completion list offers it, and Enter confirms it.
    QAbstractItemView* list = nullptr;
    ModalAnswers typing{[&](QDialog& dialog) {
        dialog.show();
        dialog.activateWindow();
        EXPECT_TRUE(waitFor([&] { return dialog.isActiveWindow(); }));
        auto* nameBox = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        nameBox->setFocus();
        nameBox->clear();
        QTest::keyClicks(nameBox, path("OTHER.DB"));
        list = nameBox->completer()->popup();
        // The folder is listed by a thread of its own before the list can show.
        EXPECT_TRUE(waitFor([&] { return list->isVisible(); }));
        QTest::keyClick(nameBox, Qt::Key_Return);
        return dialog.result();
    }};
    form->bOpenClick(form->bOpen);
    EXPECT_EQ(table().tableName(), path("OTHER.DB").toStdString());
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(form->OpenDialog->isVisible());
    EXPECT_FALSE(list->isVisible());
}

}  // namespace
}  // namespace errlog::ui::test

// The log grid over a real Paradox sample log: what it edits, appends and deletes reaches the
// table file, and the table's own checks and pictures apply.
#include <filesystem>

#include "grid_testing.h"
#include "ui/fmain.h"
#include "ui/qt_desktop.h"

namespace errlog::ui::test {
namespace {

class ParadoxGridTest : public GridTest {
protected:
    ParadoxGridTest() : GridTest(0) {
        log.engine.start();
        name = (freshFolder("grid-paradox") / "GRIDLOG.DB").string();
        createLog(log.engine, name, 3);
        log.table.setOpener(
            [](engine::Session& session, std::string_view table, std::string_view type,
               engine::OpenMode mode) { return session.openTable(table, type, mode); });
        log.table.setTableName(name);
        log.table.setValidateWithMask(true);
    }
    std::unique_ptr<engine::Table> file() {
        return log.engine.openTable(name, "PARADOX", engine::OpenMode::ReadOnly);
    }
    void toColumn(const char* field) {
        if (grid->editorOpen()) key(Qt::Key_Return);  // Home and Right would act on its text
        key(Qt::Key_Home);
        for (int i = 0; i < column(field); ++i) key(Qt::Key_Right);
    }

    std::string name;
};

TEST_F(ParadoxGridTest, EditedRowIsWrittenWhenLeft) {
    open();
    focusGrid();
    const auto before = file()->row(1);
    type("Zed");
    key(Qt::Key_Down);
    ASSERT_TRUE(failures.messages.empty()) << failures.messages[0];
    EXPECT_EQ(engine::plainText(file()->row(0)[0]), "Zed");
    EXPECT_EQ(file()->row(1), before);
    EXPECT_EQ(file()->rowCount(), 3u);
}

TEST_F(ParadoxGridTest, AppendedRowNeedsItsRequiredFieldsThenIsWritten) {
    open();
    focusGrid();
    key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_Down);
    type("New");
    key(Qt::Key_Up);
    ASSERT_EQ(failures.messages.size(), 1u);
    EXPECT_EQ(failures.messages[0], "Field 'Cas' must have a value");
    EXPECT_EQ(log.table.state(), DataSetState::Insert);
    EXPECT_EQ(file()->rowCount(), 3u);

    toColumn("Cas");
    type("1.2.2024 10:00:00");
    toColumn("Operation");
    type("p");  // the table's picture makes the first letter upper case
    EXPECT_EQ(grid->cellEditor()->text(), "P");
    type("9");
    EXPECT_EQ(beeps, 1);
    type("ost");
    key(Qt::Key_Up);
    ASSERT_EQ(failures.messages.size(), 1u) << failures.messages.back();
    ASSERT_EQ(file()->rowCount(), 4u);
    const auto row = file()->row(3);
    EXPECT_EQ(engine::plainText(row[0]), "New");
    EXPECT_EQ(engine::plainText(row[7]), "Post");
    EXPECT_EQ(engine::plainText(row[8]), "Exception");  // the table's default
    EXPECT_EQ(log.table.recNo(), 3u);
}

TEST_F(ParadoxGridTest, DeletedRowLeavesTheFile) {
    ModalAnswers answers(clickButton(QMessageBox::Ok));
    open();
    focusGrid();
    const auto third = file()->row(2);
    key(Qt::Key_Down);
    key(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(answers.shown.size(), 1u);
    ASSERT_EQ(file()->rowCount(), 2u);
    EXPECT_EQ(file()->row(1), third);
    EXPECT_EQ(log.table.recNo(), 2u);
    EXPECT_EQ(grid->rowCount(), 2);
}

}  // namespace
}  // namespace errlog::ui::test

namespace errlog::ui::test {
namespace {

// In the window at 96 pixels per inch: rows of 16 pixels under a title row of 17.
TEST(GridInWindow, RowAndTitleHeightsAt96PixelsPerInch) {
    engine::Session engine;
    QtDesktop desktop;
    ReportedFailures failures;
    TForm1 form(engine, desktop, nullptr, 96);
    form.show();
    EXPECT_EQ(form.wwDBGrid1->rowHeight(), 16);
    EXPECT_EQ(form.wwDBGrid1->titleHeight(), 17);
}

// In the window: the grid and the detail views share the current record.
TEST(GridInWindow, MovingInTheGridMovesEveryDetailView) {
    std::filesystem::remove_all(driveC());
    std::filesystem::create_directories(driveC());
    engine::Session engine;
    engine.start();
    QtDesktop desktop;
    ReportedFailures failures;
    createLog(engine, "c:\\BrindleError", 3);
    const auto second =
        engine.openTable("c:\\BrindleError", "PARADOX", engine::OpenMode::ReadOnly)->row(1);
    TForm1 form(engine, desktop);
    ASSERT_TRUE(failures.messages.empty());
    DbGrid* grid = form.wwDBGrid1;
    EXPECT_EQ(grid->columnCount(), 11);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(grid, &down);
    EXPECT_EQ(grid->currentRow(), 1);
    EXPECT_EQ(form.DBEdit1->text().toStdString(), engine::plainText(second[3]));
    EXPECT_EQ(form.DBEdit6->text().toStdString(), engine::plainText(second[10]));
}

}  // namespace
}  // namespace errlog::ui::test

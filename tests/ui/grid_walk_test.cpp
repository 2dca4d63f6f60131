// The log grid over a table that does not number its rows: rows are walked from the
// current one, and the fake table fails the test if anything counts them.

#include <QScrollBar>

#include "grid_testing.h"

namespace errlog::ui::test {
namespace {

class WalkedGridTest : public GridTest {
protected:
    WalkedGridTest() : GridTest(100) { log.store->walked = true; }

    std::string tick(int row) { return grid->cellText(row, column("TickCount")).toStdString(); }
    std::string currentTick() { return value("TickCount"); }
    int bar() const { return grid->verticalScrollBar()->value(); }
};

TEST_F(WalkedGridTest, KeysMoveTheRecordAndTheBarShowsOnlyFirstMiddleOrLast) {
    open();
    focusGrid();
    const int page = grid->visibleRowCount();
    ASSERT_GT(page, 5);
    EXPECT_EQ(grid->verticalScrollBar()->minimum(), 0);
    EXPECT_EQ(grid->verticalScrollBar()->maximum(), 2);
    EXPECT_EQ(grid->rowCount(), page);  // the rows on screen, no more
    struct Step {
        int key;
        Qt::KeyboardModifiers mods;
        int tick;
        int line;  // of the current row on screen
        int bar;
    };
    const Step steps[] = {
        {Qt::Key_Down, Qt::NoModifier, 2, 1, 1},
        {Qt::Key_PageDown, Qt::NoModifier, 2 + page, page - 1, 1},  // ends on the bottom row
        {Qt::Key_Up, Qt::NoModifier, 1 + page, page - 2, 1},
        {Qt::Key_PageUp, Qt::NoModifier, 1, 0, 0},
        {Qt::Key_Up, Qt::NoModifier, 1, 0, 0},
        {Qt::Key_End, Qt::ControlModifier, 100, page - 1, 2},
        {Qt::Key_PageDown, Qt::NoModifier, 100, page - 1, 2},  // never adds a record
        {Qt::Key_Up, Qt::NoModifier, 99, page - 2, 1},
        {Qt::Key_Home, Qt::ControlModifier, 1, 0, 0},
    };
    for (const auto& s : steps) {
        key(s.key, s.mods);
        EXPECT_EQ(currentTick(), std::to_string(s.tick)) << s.key;
        EXPECT_EQ(grid->currentRow(), s.line) << s.key;
        EXPECT_EQ(tick(s.line), std::to_string(s.tick)) << s.key;
        EXPECT_EQ(bar(), s.bar) << s.key;
    }
    // On the last row, the rows above it fill the grid.
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(tick(0), std::to_string(101 - page));
    EXPECT_EQ(log.table.recNo(), 0u);  // no position to show
    EXPECT_EQ(log.store->rows.size(), 100u);
    EXPECT_TRUE(failures.messages.empty());
}

TEST_F(WalkedGridTest, AClickTakesTheRowShownAndTheThumbGoesToEitherEnd) {
    open();
    focusGrid();
    click(3, column("FormName"));
    EXPECT_EQ(currentTick(), "4");
    EXPECT_EQ(grid->currentRow(), 3);
    QScrollBar* scroll = grid->verticalScrollBar();
    scroll->setSliderDown(true);
    scroll->setSliderPosition(2);
    scroll->setSliderDown(false);  // released at the bottom
    QApplication::processEvents();
    EXPECT_EQ(currentTick(), "100");
    EXPECT_EQ(bar(), 2);
    scroll->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(currentTick(), "1");
    EXPECT_EQ(bar(), 0);
}

TEST_F(WalkedGridTest, NewRowsAreTypedWhereAskedAndShownWhereTheTableAddsThem) {
    open();
    focusGrid();
    const int page = grid->visibleRowCount();
    click(4, column("FormName"));
    key(Qt::Key_Insert);
    EXPECT_EQ(log.table.state(), DataSetState::Insert);
    EXPECT_EQ(grid->currentRow(), 4);  // on the line of the row it was asked before
    EXPECT_EQ(tick(5), "5");
    type("mid");
    key(Qt::Key_Down);  // saved: the table put it after the last row, where it shows now
    ASSERT_EQ(log.store->rows.size(), 101u);
    EXPECT_EQ(stored(100, 3), "mid");
    EXPECT_EQ(value("FormName"), "mid");
    EXPECT_EQ(grid->currentRow(), page - 1);
    EXPECT_EQ(bar(), 2);

    // Down on the last row appends below it.
    key(Qt::Key_Down);
    EXPECT_EQ(log.table.state(), DataSetState::Insert);
    EXPECT_EQ(grid->currentRow(), page - 1);
    EXPECT_EQ(grid->cellText(page - 2, column("FormName")), "mid");
    type("end");
    key(Qt::Key_Up);
    ASSERT_EQ(log.store->rows.size(), 102u);
    EXPECT_EQ(stored(101, 3), "end");
    EXPECT_TRUE(failures.messages.empty());
}

TEST_F(WalkedGridTest, DeletingTheCurrentRowShowsTheNextOnItsLine) {
    ModalAnswers answers(clickButton(QMessageBox::Ok));
    open();
    focusGrid();
    click(2, column("FormName"));
    key(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(log.store->rows.size(), 99u);
    EXPECT_EQ(currentTick(), "4");
    EXPECT_EQ(grid->currentRow(), 2);
    EXPECT_EQ(tick(1), "2");
}

}  // namespace
}  // namespace errlog::ui::test

// The log grid: its columns, rows, indicator, keys, cell editor and questions.
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "grid_testing.h"
#include "ui/confirm_box.h"
#include "ui/memo_dialog.h"

namespace errlog::ui::test {
namespace {

using engine::FieldKind;

// Field names the grid's columns are expected to bind, in the order of the program's column list;
// fieldNames() results are compared against it whole.
const QStringList kFields = {"AppName",      "Cas",        "TickCount",  "FormName",
                             "ControlName",  "SenderName", "ObjectName", "Operation",
                             "ExceptObject", "BuildNo",    "Error"};
// Titles expected for each column, index-aligned with kFields; only App, Nastanek and Tick Count
// differ from their field names. The width check also measures these strings.
const QStringList kTitles = {"App",          "Nastanek",   "Tick Count", "FormName",
                             "ControlName",  "SenderName", "ObjectName", "Operation",
                             "ExceptObject", "BuildNo",    "Error"};

// The column list the program starts with, entry by entry.
const QStringList kProgramList = {"AppName\t3\tApp\tF",
                                  "Cas\t18\tNastanek\tF",
                                  "TickCount\t10\tTick Count\tF",
                                  "FormName\t20\tFormName",
                                  "ControlName\t20\tControlName",
                                  "SenderName\t20\tSenderName",
                                  "ObjectName\t39\tObjectName\tF",
                                  "Operation\t7\tOperation",
                                  "ExceptObject\t20\tExceptObject",
                                  "BuildNo\t10\tBuildNo",
                                  "Error\t255\tError"};

// Collects each column's bound field name in column order, so a whole layout can be checked in one
// assertion. A grid without columns gives an empty list.
QStringList fieldNames(const DbGrid& grid) {
    QStringList names;
    for (int c = 0; c < grid.columnCount(); ++c) names << grid.columnFieldName(c);
    return names;
}

// Checks the list before and after open() to show that opening reads the column list without
// rewriting it. Each width is the larger of the entry's character count in '0' widths plus a
// 4-pixel margin, or the title's width plus the same margin.
TEST_F(GridTest, ElevenColumnsInListOrderWithTitlesAndWidthsAndNoSenderProp) {
    EXPECT_EQ(grid->selected(), kProgramList);
    open();
    ASSERT_EQ(fieldNames(*grid), kFields);
    const QFontMetrics metrics(grid->font());
    const int zero = metrics.horizontalAdvance(QLatin1Char('0'));
    const int widths[] = {3, 18, 10, 20, 20, 20, 39, 7, 20, 10, 255};
    // Every entry here either has no fourth part or has F, and all eleven are expected to be tab
    // stops.
    for (int c = 0; c < 11; ++c) {
        EXPECT_EQ(grid->columnTitle(c), kTitles[c]);
        // The title is measured in the grid's font with the same 4-pixel margin as the digit
        // count, so a short width such as AppName's 3 can be overridden by its title.
        const int byTitle = metrics.horizontalAdvance(kTitles[c]) + 4;
        EXPECT_EQ(grid->columnWidth(c), std::max(widths[c] * zero + 4, byTitle)) << c;
        EXPECT_TRUE(grid->columnIsTabStop(c));
    }
    EXPECT_EQ(grid->selected(), kProgramList);
}

// The entries are split on tab characters, and a title containing ~ is split into lines at each ~.
// The width then comes from its widest line, not from the whole string.
TEST_F(GridTest, ColumnIsNeverNarrowerThanItsTitlesWidestLine) {
    grid->setSelected({"AppName	1	Application", "Cas	2	A~Much longer second line~B",
                       "TickCount	0	", "BuildNo	x	No"});
    open();
    const QFontMetrics metrics(grid->font());
    const int zero = metrics.horizontalAdvance(QLatin1Char('0'));
    // A width of 1 gives one '0' plus 4, which the check on the last line shows is narrower than
    // "Application", so the title decides.
    EXPECT_EQ(grid->columnWidth(0), metrics.horizontalAdvance(QStringLiteral("Application")) + 4);
    // Only the middle line of "A~Much longer second line~B" is measured, because it is the widest
    // of the three.
    EXPECT_EQ(grid->columnWidth(1),
              metrics.horizontalAdvance(QStringLiteral("Much longer second line")) + 4);
    // Width 0 and an empty title leave only the 4-pixel margin.
    EXPECT_EQ(grid->columnWidth(2), 4);
    // The width "x" adds nothing beyond the margin, so the title "No" plus 4 decides the width.
    EXPECT_EQ(grid->columnWidth(3), std::max(4, metrics.horizontalAdvance("No") + 4));
    // Guards the first expectation: if one '0' were wider than "Application", the title would not
    // be what decides that column.
    EXPECT_GT(metrics.horizontalAdvance(QStringLiteral("Application")), zero);
}

TEST_F(GridTest, FixedMetricsFollowTheFont) {
    const QFontMetrics metrics(grid->font());
    // Row height is the font height plus 3 and title height the font height plus 4, both known
    // before any table is open.
    EXPECT_EQ(grid->rowHeight(), metrics.height() + 3);
    EXPECT_EQ(grid->titleHeight(), metrics.height() + 4);
    open();
    // The indicator column keeps a fixed width whatever the font.
    EXPECT_EQ(grid->indicatorRect(0).width(), DbGrid::kIndicatorWidth);
    // Consecutive rows are spaced exactly one rowHeight() apart.
    EXPECT_EQ(grid->cellRect(1, 0).top() - grid->cellRect(0, 0).top(), grid->rowHeight());

    QFont bigger = grid->font();
    bigger.setPixelSize(30);
    // Changing the font recomputes the row height and the column widths without reopening the
    // table. The Error column becomes 255 of the new '0' widths plus 4.
    grid->setFont(bigger);
    const QFontMetrics big(bigger);
    EXPECT_EQ(grid->rowHeight(), big.height() + 3);
    EXPECT_EQ(grid->columnWidth(10), 255 * big.horizontalAdvance(QLatin1Char('0')) + 4);
}

// While closed, the columns still come from the list entries, but titles are blank, there are no
// rows and no current row (-1).
TEST_F(GridTest, ClosedTableShowsEveryEntryWithBlankTitlesAndOneBlankRow) {
    EXPECT_EQ(fieldNames(*grid), kFields);
    EXPECT_EQ(grid->columnTitle(0), "");
    EXPECT_EQ(grid->rowCount(), 0);
    EXPECT_EQ(grid->currentRow(), -1);
    // A key on the closed grid must neither move anything nor report a failure.
    key(Qt::Key_Down);  // keys do nothing while closed
    EXPECT_TRUE(failures.messages.empty());
    // No row gets an indicator glyph while the table is closed.
    EXPECT_EQ(glyph(0), Glyph::None);
    open();
    // Closing after an open blanks the titles and cells again.
    log.table.close();
    EXPECT_EQ(grid->columnTitle(0), "");
    EXPECT_EQ(grid->cellText(0, 0), "");
}

TEST_F(GridTest, EntryOfAMissingFieldIsDroppedForTheRestOfTheRun) {
    // Builds the table structure without Operation, and each stored row loses element 7 so the
    // rows match the shortened structure.
    log.store->info.structure = log::test::errorLogStructure("Operation");
    for (auto& row : log.store->rows) row.erase(row.begin() + 7);
    open();
    // The missing field's entry is dropped silently: ten columns, ten list entries and no reported
    // failure.
    EXPECT_EQ(grid->columnCount(), 10);
    EXPECT_EQ(column("Operation"), -1);
    EXPECT_EQ(grid->selected().size(), 10);
    EXPECT_TRUE(failures.messages.empty());

    // Reopening with the full structure does not bring the column back, because its entry is gone
    // from the list.
    log.table.close();
    log.store->info.structure = log::test::errorLogStructure();
    log.store->rows = {errorLogRow("X", 1)};
    open();
    EXPECT_EQ(grid->columnCount(), 10);
    EXPECT_EQ(column("Operation"), -1);
}

TEST_F(GridTest, TableWithNoneOfTheListedFieldsHasNoColumnsAndKeysDoNothing) {
    // The table's only field appears in no list entry, so every entry is dropped.
    log.store->info.structure.fields = {{"Other", FieldKind::Alpha, 10, {}}};
    log.store->rows = {{std::string("x")}};
    open();
    focusGrid();
    EXPECT_EQ(grid->columnCount(), 0);
    EXPECT_TRUE(grid->selected().isEmpty());
    // Each key goes through the grid; only A carries text ("a"), so typing is exercised too. With
    // no column, none of them may edit, report a failure or leave Browse.
    for (int k : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_End,
                  Qt::Key_F2, Qt::Key_Return, Qt::Key_A, Qt::Key_Backspace, Qt::Key_Escape})
        key(k, Qt::NoModifier, k == Qt::Key_A ? QStringLiteral("a") : QString());
    EXPECT_TRUE(failures.messages.empty());
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
    EXPECT_EQ(glyph(0), Glyph::Triangle);
    // Clicking the indicator of a column-less grid only has to complete; nothing is checked after
    // it.
    click(grid->indicatorRect(0).center());
}

TEST_F(GridTest, CellsShowDisplayTextsAlignedAndMemoAsMemo) {
    // Index 10 is Error, turned into a memo, so its cells show "(Memo)" instead of their text.
    log.store->info.structure.fields[10].kind = FieldKind::Memo;  // Error as a memo
    open();
    EXPECT_EQ(grid->cellText(1, column("AppName")), "B");
    EXPECT_EQ(grid->cellText(1, column("TickCount")), "2");
    EXPECT_EQ(grid->cellText(0, column("Error")), "(Memo)");
    // Row 3 lies past the three stored rows and reads as empty.
    EXPECT_EQ(grid->cellText(3, 0), "");  // past the last row
}

TEST_F(GridTest, IndicatorMarksOnlyTheCurrentRowWithTheStatesGlyph) {
    open();
    EXPECT_EQ(glyph(0), Glyph::Triangle);
    EXPECT_EQ(glyph(1), Glyph::None);
    focusGrid();
    key(Qt::Key_Down);
    EXPECT_EQ(glyph(0), Glyph::None);
    EXPECT_EQ(glyph(1), Glyph::Triangle);
    // The first typed character puts the table in Edit, and the indicator changes from triangle to
    // I-beam.
    type("x");
    EXPECT_EQ(log.table.state(), DataSetState::Edit);
    EXPECT_EQ(glyph(1), Glyph::IBeam);
    // Insert first posts the pending edit: stored row 1 now holds "x". It then places the new row
    // at grid row 1, pushing the saved row down to row 2.
    key(Qt::Key_Insert);
    EXPECT_EQ(log.table.state(), DataSetState::Insert);
    EXPECT_EQ(grid->currentRow(), 1);  // the new row stands before the saved one
    EXPECT_EQ(glyph(1), Glyph::Asterisk);
    EXPECT_EQ(glyph(2), Glyph::None);
    EXPECT_EQ(stored(1, 0), "x");
}

// highlighted() returns a positive value only for the current cell, and only while the grid has
// the focus. The indicator glyph stays when the focus moves away.
TEST_F(GridTest, CurrentCellIsHighlightedOnlyWhileTheGridHasTheFocus) {
    open();
    focusGrid();
    EXPECT_GT(highlighted(0, 0), 0);
    EXPECT_EQ(highlighted(0, 1), 0);
    EXPECT_EQ(highlighted(1, 0), 0);
    focusOutside();
    ASSERT_TRUE(outside->hasFocus());
    EXPECT_EQ(highlighted(0, 0), 0);
    EXPECT_EQ(glyph(0), Glyph::Triangle);
}

// --- Keys ---------------------------------------------------------------------------------

class LongGridTest : public GridTest {
protected:
    // Passes 100 to the fixture; the steps below expect 100 records.
    LongGridTest() : GridTest(100) {}
};

// Walks a fixed key sequence. recNo is 1-based, topRow 0-based, and the scroll bar's value follows
// recNo. With a page of 10 rows, PageDown from record 2 lands on record 12 with top row 2, so
// visible rows 2..11 show records 3..12 and the current one is on the bottom row.
TEST_F(LongGridTest, RowKeysMoveTheCurrentRecord) {
    open();
    focusGrid();
    const int page = grid->visibleRowCount();
    ASSERT_GT(page, 5);
    struct Step {
        int key;
        Qt::KeyboardModifiers mods;
        int recNo;
        int topRow;
    };
    const Step steps[] = {
        {Qt::Key_Down, Qt::NoModifier, 2, 0},
        {Qt::Key_PageDown, Qt::NoModifier, 2 + page, 2},  // the record ends on the bottom row
        {Qt::Key_Up, Qt::NoModifier, 1 + page, 2},
        {Qt::Key_PageUp, Qt::NoModifier, 1, 0},
        {Qt::Key_Up, Qt::NoModifier, 1, 0},
        {Qt::Key_End, Qt::ControlModifier, 100, 100 - page},
        {Qt::Key_PageDown, Qt::NoModifier, 100, 100 - page},  // never adds a record
        {Qt::Key_Home, Qt::ControlModifier, 1, 0},
    };
    // Steps run in order on the same grid, so each expectation depends on where the step before
    // left the grid.
    for (const auto& s : steps) {
        key(s.key, s.mods);
        EXPECT_EQ(log.table.recNo(), std::uint32_t(s.recNo)) << s.key;
        EXPECT_EQ(grid->topRow(), s.topRow) << s.key;
        EXPECT_EQ(grid->verticalScrollBar()->value(), s.recNo) << s.key;
    }
    // PageDown and Ctrl+End at the end append nothing, and nothing was left in an edit.
    EXPECT_EQ(log.store->rows.size(), 100u);
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
}

// Right stops at the last column and Left at the first. Tab past column 10 wraps to column 0 of
// the next record, and Backtab from column 0 wraps to column 10 of the previous one. Shift+Tab
// acts as Backtab, and the focus never leaves the grid.
TEST_F(GridTest, ColumnKeysAndTabWrapToTheNextAndPriorRecord) {
    open();
    focusGrid();
    struct Step {
        int key;
        Qt::KeyboardModifiers mods;
        int column;
        int recNo;
    };
    const Step steps[] = {
        {Qt::Key_Right, Qt::NoModifier, 1, 1},  {Qt::Key_End, Qt::NoModifier, 10, 1},
        {Qt::Key_Right, Qt::NoModifier, 10, 1}, {Qt::Key_Tab, Qt::NoModifier, 0, 2},
        {Qt::Key_Left, Qt::NoModifier, 0, 2},   {Qt::Key_Backtab, Qt::ShiftModifier, 10, 1},
        {Qt::Key_Home, Qt::NoModifier, 0, 1},   {Qt::Key_Tab, Qt::NoModifier, 1, 1},
        {Qt::Key_Tab, Qt::ShiftModifier, 0, 1},
    };
    for (const auto& s : steps) {
        key(s.key, s.mods);
        EXPECT_EQ(grid->currentColumn(), s.column) << s.key;
        EXPECT_EQ(log.table.recNo(), std::uint32_t(s.recNo)) << s.key;
        EXPECT_TRUE(grid->hasFocus()) << "Tab stays in the grid";
    }
}

TEST_F(GridTest, TabSkipsColumnsThatAreNoTabStops) {
    // Cas carries T and is no tab stop. TickCount carries a lower-case t, which counts as a tab
    // stop because the flag is compared case-sensitively.
    grid->setSelected({"AppName\t3\tApp", "Cas\t18\tNastanek\tT", "TickCount\t10\tTick\tt"});
    open();
    focusGrid();
    EXPECT_FALSE(grid->columnIsTabStop(1));
    EXPECT_TRUE(grid->columnIsTabStop(2));  // the flag is compared exactly
    // Tab from column 0 skips column 1 and lands on 2; Backtab from 2 skips 1 back to 0.
    key(Qt::Key_Tab);
    EXPECT_EQ(grid->currentColumn(), 2);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(grid->currentColumn(), 0);
    // A "T" column is read-only in the grid: Enter opens nothing and typing is silent.
    key(Qt::Key_Right);
    key(Qt::Key_Return);
    type("x");
    EXPECT_FALSE(grid->editorOpen());
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
}

// Ctrl+End then Down on the last record appends an empty row marked with an asterisk. A second
// Down adds nothing, and Up drops the untouched row without a question or a write.
TEST_F(GridTest, DownOnTheLastRecordAppendsAndUpDropsTheUntouchedRowWithoutAQuestion) {
    ModalAnswers answers;
    open();
    focusGrid();
    key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_Down);
    EXPECT_EQ(log.table.state(), DataSetState::Insert);
    EXPECT_EQ(grid->rowCount(), 4);
    EXPECT_EQ(grid->currentRow(), 3);
    EXPECT_EQ(glyph(3), Glyph::Asterisk);
    EXPECT_EQ(grid->cellText(3, 0), "");
    key(Qt::Key_Down);  // nothing on an untouched appended row
    EXPECT_EQ(grid->rowCount(), 4);
    key(Qt::Key_Up);
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
    EXPECT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(log.table.recNo(), 3u);
    EXPECT_TRUE(answers.shown.empty());
    EXPECT_EQ(log.store->writes, 0);
}

// Down on a typed appended row saves it as the fourth stored row and at once appends another empty
// one at grid row 4.
TEST_F(GridTest, TypedNewRowIsSavedByDownWhichAppendsTheNext) {
    open();
    focusGrid();
    key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_Down);
    type("new");
    key(Qt::Key_Down);
    ASSERT_EQ(log.store->rows.size(), 4u);
    EXPECT_EQ(stored(3, 0), "new");
    EXPECT_EQ(log.table.state(), DataSetState::Insert);
    EXPECT_EQ(grid->currentRow(), 4);
    // Tab past the last column of the last record appends as Down does.
    key(Qt::Key_Up);
    key(Qt::Key_End);
    key(Qt::Key_Tab);
    EXPECT_EQ(log.table.state(), DataSetState::Insert);
    EXPECT_EQ(grid->currentColumn(), 0);
}

TEST_F(GridTest, UntouchedInsertedRowGoesOnDownAndWhenTheFocusLeaves) {
    open();
    focusGrid();
    // Insert on record 2 puts the new row at grid row 1. Down drops it while untouched and makes
    // record 2 current again in Browse.
    key(Qt::Key_Down);
    key(Qt::Key_Insert);
    EXPECT_EQ(log.table.state(), DataSetState::Insert);
    EXPECT_EQ(grid->currentRow(), 1);
    key(Qt::Key_Down);  // dropped; the row it stood before is current again
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
    EXPECT_EQ(log.table.recNo(), 2u);

    key(Qt::Key_Insert);
    // Losing the focus also drops an untouched inserted row, leaving three rows.
    focusOutside();
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
    EXPECT_EQ(grid->rowCount(), 3);

    // A touched one stays, with the editor's text handed to the row.
    grid->setFocus();
    key(Qt::Key_Insert);
    type("kept");
    // Once typed into, the inserted row survives the focus loss: the editor closes and hands its
    // text to AppName, and the table stays in Insert.
    focusOutside();
    EXPECT_EQ(log.table.state(), DataSetState::Insert);
    EXPECT_EQ(value("AppName"), "kept");
    EXPECT_FALSE(grid->editorOpen());
}

TEST_F(GridTest, EscRestoresTheTextThenLeavesAnUnchangedEditWithoutAQuestion) {
    ModalAnswers answers;
    open();
    focusGrid();
    // The first typed character replaces the cell's text, so the editor holds "xy" rather than
    // "Axy", and the table enters Edit.
    type("xy");
    ASSERT_TRUE(grid->editorOpen());
    EXPECT_EQ(grid->cellEditor()->text(), "xy");
    EXPECT_EQ(log.table.state(), DataSetState::Edit);
    // The first Esc closes the editor and restores "A" in both the editor and the cell, but the
    // table stays in Edit.
    key(Qt::Key_Escape);
    EXPECT_FALSE(grid->editorOpen());
    EXPECT_EQ(grid->cellEditor()->text(), "A");
    EXPECT_EQ(grid->cellText(0, 0), "A");
    EXPECT_EQ(log.table.state(), DataSetState::Edit);
    // The second Esc cancels the edit without a question because no field changed.
    key(Qt::Key_Escape);
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
    EXPECT_TRUE(answers.shown.empty());
    // The store's lock set is empty again, so cancelling released the row taken for the edit.
    EXPECT_TRUE(log.store->locked.empty());
}

TEST_F(GridTest, EnterOpensTheEditorOfAnEditableCellAndClosesItAgain) {
    open();
    focusGrid();
    key(Qt::Key_Right);
    key(Qt::Key_Right);  // TickCount
    // Enter on TickCount opens the editor over exactly that cell's rectangle, with its text "1"
    // selected. Nothing is typed, so the table stays in Browse.
    key(Qt::Key_Return);
    ASSERT_TRUE(grid->editorOpen());
    EXPECT_TRUE(grid->cellEditor()->hasFocus());
    EXPECT_EQ(grid->cellEditor()->selectedText(), "1");
    EXPECT_EQ(grid->cellEditor()->geometry(), grid->cellRect(0, 2));
    EXPECT_EQ(log.table.state(), DataSetState::Browse);  // nothing typed yet
    // A second Enter closes the editor, gives the focus back to the grid and leaves the column
    // where it was.
    key(Qt::Key_Return);
    EXPECT_FALSE(grid->editorOpen());
    EXPECT_TRUE(grid->hasFocus());
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
    EXPECT_EQ(grid->currentColumn(), 2);  // Enter is no Tab
}

// The No answer would keep the row if a question were asked, so an empty answers.shown and no
// writes show that Esc cancels untouched new rows directly.
TEST_F(GridTest, EscCancelsAnUntouchedNewRowAtOnce) {
    ModalAnswers answers(clickButton(QMessageBox::No));
    open();
    focusGrid();
    struct Case {
        const char* name;
        std::vector<int> keys;  // the new row, and what is done on it before Esc
        std::uint32_t recNoAfter;
    };
    const Case cases[] = {
        {"inserted", {Qt::Key_Down, Qt::Key_Insert}, 2},
        {"inserted, editor opened", {Qt::Key_Insert, Qt::Key_F2}, 2},
        {"appended", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, 3},
    };
    // Cases run one after another on the same grid. The first starts at record 1 and moves down to
    // 2; the second inserts from record 2; the third moves to record 3 and appends. That gives the
    // expected records 2, 2 and 3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int k : c.keys) key(k);
        ASSERT_EQ(log.table.state(), DataSetState::Insert);
        ASSERT_EQ(grid->rowCount(), 4);
        key(Qt::Key_Escape);
        EXPECT_EQ(log.table.state(), DataSetState::Browse);
        EXPECT_EQ(grid->rowCount(), 3);
        EXPECT_EQ(log.table.recNo(), c.recNoAfter);
        EXPECT_FALSE(grid->editorOpen());
        EXPECT_EQ(glyph(grid->currentRow()), Glyph::Triangle);
    }
    EXPECT_TRUE(answers.shown.empty());
    EXPECT_EQ(log.store->writes, 0);
}

TEST_F(GridTest, TypingIntoAReadOnlyGridChangesNothingSilently) {
    // With the grid read-only, no key opens the editor or beeps, even a letter on TickCount. No
    // value changes, no failure is reported and no row lock is taken.
    grid->setReadOnly(true);
    open();
    focusGrid();
    type("x");
    key(Qt::Key_Backspace);
    key(Qt::Key_Right);
    key(Qt::Key_Right);  // TickCount, which would refuse a letter with a beep
    type("a7");
    key(Qt::Key_Return);
    key(Qt::Key_F2);
    EXPECT_FALSE(grid->editorOpen());
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
    EXPECT_EQ(value("AppName"), "A");
    EXPECT_EQ(value("TickCount"), "1");
    EXPECT_TRUE(failures.messages.empty());
    EXPECT_TRUE(log.store->locked.empty());
}

TEST_F(GridTest, EnterHandsTheTextAndEscAsksBeforeDiscarding) {
    ModalAnswers answers(clickButton(QMessageBox::No));
    open();
    focusGrid();
    type("changed");
    // Enter hands the text to the field but does not post: the table stays in Edit with AppName
    // "changed".
    key(Qt::Key_Return);
    EXPECT_FALSE(grid->editorOpen());
    EXPECT_EQ(log.table.state(), DataSetState::Edit);
    EXPECT_EQ(value("AppName"), "changed");
    // Esc on a changed record asks "Discard changes to this record?"; the No answer keeps both the
    // edit and the value.
    key(Qt::Key_Escape);
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].title, "Confirm");
    EXPECT_EQ(answers.shown[0].text, "Discard changes to this record?");
    EXPECT_EQ(log.table.state(), DataSetState::Edit);
    EXPECT_EQ(value("AppName"), "changed");

    // Each answer is installed in its own ModalAnswers. Esc in the box picks the escape button,
    // which is No, so the edit stays; Yes then discards it. Each press must show exactly one
    // question.
    for (auto answer : {pressEscape(), clickButton(QMessageBox::Yes)}) {
        answers.shown.clear();
        ModalAnswers again(answer);
        key(Qt::Key_Escape);
        EXPECT_EQ(again.shown.size(), 1u);
    }
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
    EXPECT_EQ(grid->cellText(0, 0), "A");
    EXPECT_EQ(log.store->writes, 0);
}

// Calls both question helpers directly with the grid as parent. The handler records the buttons,
// default, escape button and icon, then rejects, so each helper must return false.
TEST_F(GridTest, QuestionBoxesHaveTheirButtonsIconAndDefaults) {
    struct Case {
        bool (*ask)(QWidget*);
        QString text;
        QString yes;
        QString no;
    };
    const Case cases[] = {{confirmDelete, "Delete record?", "OK", "Cancel"},
                          {confirmDiscard, "Discard changes to this record?", "&Yes", "&No"}};
    for (const auto& c : cases) {
        QStringList buttons;
        QString defaultButton, escapeButton;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        ModalAnswers answers([&](QDialog& dialog) {
            auto& box = static_cast<QMessageBox&>(dialog);
            for (auto* b : box.buttons()) buttons << b->text();
            defaultButton = box.defaultButton()->text();
            escapeButton = box.escapeButton()->text();
            icon = box.icon();
            return int(QDialog::Rejected);
        });
        EXPECT_FALSE(c.ask(grid));
        EXPECT_EQ(answers.shown.at(0).title, "Confirm");
        EXPECT_EQ(answers.shown.at(0).text, c.text);
        EXPECT_EQ(icon, QMessageBox::Question);
        // Both lists are sorted, so only the set of button texts is compared, not their order.
        buttons.sort();
        QStringList expected{c.yes, c.no};
        expected.sort();
        EXPECT_EQ(buttons, expected);
        // The default button is the yes button (OK or &Yes) and the escape button is the no button
        // (Cancel or &No).
        EXPECT_EQ(defaultButton, c.yes);
        EXPECT_EQ(escapeButton, c.no);
    }
}

TEST_F(GridTest, CtrlDeleteAsksAndOnlyOkDeletes) {
    open();
    focusGrid();
    // Works on record 2, the "B" row.
    key(Qt::Key_Down);
    struct Case {
        const char* name;
        std::function<int(QDialog&)> answer;
        std::size_t rowsAfter;
    };
    const Case cases[] = {{"Cancel", clickButton(QMessageBox::Cancel), 3},
                          {"Esc", pressEscape(), 3},
                          {"OK", clickButton(QMessageBox::Ok), 2}};
    // Cancel and Esc in the box keep all three rows; only OK deletes.
    for (const auto& c : cases) {
        ModalAnswers answers(c.answer);
        key(Qt::Key_Delete, Qt::ControlModifier);
        ASSERT_EQ(answers.shown.size(), 1u) << c.name;
        EXPECT_EQ(answers.shown[0].text, "Delete record?");
        EXPECT_EQ(log.store->rows.size(), c.rowsAfter) << c.name;
    }
    // After the delete, "C" moves up into row 1 and record 2 stays current, now showing the row
    // that followed the deleted one.
    EXPECT_EQ(stored(1, 0), "C");
    EXPECT_EQ(grid->cellText(1, 0), "C");
    EXPECT_EQ(log.table.recNo(), 2u);
    EXPECT_TRUE(failures.messages.empty());
}

TEST_F(GridTest, DeleteWithoutCtrlOrInTheEditorDeletesNoRecord) {
    ModalAnswers answers(clickButton(QMessageBox::Ok));
    open();
    focusGrid();
    // Delete without Ctrl asks nothing.
    key(Qt::Key_Delete);
    EXPECT_TRUE(answers.shown.empty());
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    key(Qt::Key_F2);  // TickCount "1" in the editor
    ASSERT_TRUE(grid->editorOpen());
    grid->cellEditor()->setCursorPosition(0);
    // With the editor open and the cursor at 0, Ctrl+Delete acts on the editor's text, which ends
    // empty. No question is asked and no record is deleted.
    key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(answers.shown.empty());
    EXPECT_EQ(grid->cellEditor()->text(), "");
    EXPECT_EQ(log.store->rows.size(), 3u);
}

// On an empty table Ctrl+Delete still asks. After OK, the table's own error is reported once and
// the state stays Browse.
TEST_F(GridTest, CtrlDeleteOnAnEmptyTableAsksThenReportsTheTablesError) {
    log.store->rows.clear();
    ModalAnswers answers(clickButton(QMessageBox::Ok));
    open();
    focusGrid();
    key(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(answers.shown.size(), 1u);
    ASSERT_EQ(failures.messages.size(), 1u);
    EXPECT_EQ(failures.messages[0], "tbError: Cannot perform this operation on an empty dataset");
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
}

TEST_F(GridTest, ReadOnlyTableRefusesInsertAndNeitherAppendsNorEdits) {
    ModalAnswers answers(clickButton(QMessageBox::Ok));
    // This open failure makes the table refuse changes. Insert reports "Cannot modify a read-only
    // dataset" once.
    log.openFailures = {engine::code::TableReadOnly};
    open();
    focusGrid();
    key(Qt::Key_Insert);
    ASSERT_EQ(failures.messages.size(), 1u);
    EXPECT_EQ(failures.messages[0], "tbError: Cannot modify a read-only dataset");
    // Append, Enter, typing and Ctrl+Delete then do nothing and report nothing further: one
    // failure, no beep, no question, still three rows.
    key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    type("x");
    key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
    EXPECT_EQ(grid->rowCount(), 3);
    EXPECT_FALSE(grid->editorOpen());
    EXPECT_EQ(beeps, 0);
    EXPECT_TRUE(answers.shown.empty());
    EXPECT_EQ(failures.messages.size(), 1u);
}

TEST_F(GridTest, LockedRowLosesTheKeystrokeAndStaysBrowsing) {
    open();
    focusGrid();
    // Row 0 is locked by others. The typed character is lost, one failure is reported, and the
    // grid stays in Browse with no editor.
    log.store->lockedByOthers = {0};
    type("x");
    EXPECT_EQ(failures.messages.size(), 1u);
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
    EXPECT_FALSE(grid->editorOpen());
}

// --- The cell editor ----------------------------------------------------------------------

TEST_F(GridTest, EditorOpensOnDemandAndWritesOnColumnMoves) {
    open();
    focusGrid();
    // F2 opens the editor over the current cell with its text selected, without leaving Browse.
    key(Qt::Key_F2);
    ASSERT_TRUE(grid->editorOpen());
    EXPECT_EQ(grid->cellEditor()->selectedText(), "A");
    EXPECT_EQ(log.table.state(), DataSetState::Browse);  // nothing typed yet
    EXPECT_EQ(grid->cellEditor()->geometry(), grid->cellRect(0, 0));
    // With the editor open, End moves within its text instead of jumping to the last column, so
    // "b" is appended, giving "Ab".
    key(Qt::Key_End);  // in the editor: the end of its text
    EXPECT_TRUE(grid->editorOpen());
    type("b");
    EXPECT_EQ(grid->cellEditor()->text(), "Ab");
    // Tab closes the editor, writes "Ab" to AppName and moves to column 1. The record stays in
    // Edit until Down posts it.
    key(Qt::Key_Tab);
    EXPECT_FALSE(grid->editorOpen());
    EXPECT_EQ(grid->currentColumn(), 1);
    EXPECT_EQ(value("AppName"), "Ab");
    EXPECT_EQ(log.table.state(), DataSetState::Edit);
    // Leaving the row saves it.
    key(Qt::Key_Down);
    EXPECT_EQ(stored(0, 0), "Ab");
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
}

TEST_F(GridTest, InputMethodTextIsTypedAsKeysTypeIt) {
    open();
    focusGrid();
    key(Qt::Key_Right);
    key(Qt::Key_Right);  // TickCount
    key(Qt::Key_F2);
    ASSERT_TRUE(grid->editorOpen());
    // Committed input-method text goes through the same character check as keys. "ž" is refused on
    // TickCount with one beep and no edit.
    QInputMethodEvent refused(QString(), {});
    refused.setCommitString(QStringLiteral("\u017e"));
    send(grid->cellEditor(), refused);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
    QInputMethodEvent digits(QString(), {});
    // "77" is accepted, replaces the selected "1", and starts the edit.
    digits.setCommitString(QStringLiteral("77"));
    send(grid->cellEditor(), digits);
    EXPECT_EQ(grid->cellEditor()->text(), "77");
    EXPECT_EQ(log.table.state(), DataSetState::Edit);
}

TEST_F(GridTest, BackspaceOpensTheEditorEmpty) {
    open();
    focusGrid();
    // Backspace opens the editor with empty text already marked as changed, so Enter writes a null
    // AppName.
    key(Qt::Key_Backspace);
    ASSERT_TRUE(grid->editorOpen());
    EXPECT_EQ(grid->cellEditor()->text(), "");
    EXPECT_TRUE(grid->cellEditor()->changed());
    key(Qt::Key_Return);
    EXPECT_TRUE(log.table.findField("AppName")->isNull());
}

TEST_F(GridTest, CharactersTheFieldRefusesBeepAndChangeNothing) {
    open();
    focusGrid();
    key(Qt::Key_Right);
    key(Qt::Key_Right);  // TickCount, a whole number
    // A letter on the whole-number TickCount beeps and does not even open the editor.
    type("a");
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(grid->editorOpen());
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
    // "4" opens the editor and replaces "1", "2" is appended, and "x" beeps, leaving "42" as the
    // value Enter writes.
    type("42x");
    EXPECT_EQ(beeps, 2);
    EXPECT_EQ(grid->cellEditor()->text(), "42");
    key(Qt::Key_Return);
    EXPECT_EQ(value("TickCount"), "42");
}

TEST_F(GridTest, TextOfATextFieldIsLimitedToTheFieldsSize) {
    // With AppName's size cut to 3, the editor stops taking characters after the third.
    log.store->info.structure.fields[0].size = 3;
    open();
    focusGrid();
    type("abcde");
    EXPECT_EQ(grid->cellEditor()->text(), "abc");
}

class PictureGridTest : public GridTest {
protected:
    // Operation gets the picture ##-##. The table name matters: with the default log name the
    // next-but-one test shows no picture check.
    PictureGridTest() {
        log.store->info.structure.fields[7].check.picture = "##-##";  // Operation
        log.table.setTableName("c:\\logs\\ERRLOG.DB");
    }
};

TEST_F(PictureGridTest, TypingFollowsThePictureAndAMismatchKeepsTheColumn) {
    open();
    focusGrid();
    const int operation = column("Operation");
    for (int i = 0; i < operation; ++i) key(Qt::Key_Right);
    // The picture refuses a letter in its first position before any editor opens.
    type("x");  // refused before anything opens
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(grid->editorOpen());
    type("12");
    // After "12" the picture fills in its fixed '-' at once.
    EXPECT_EQ(grid->cellEditor()->text(), "12-");  // the fixed character filled in
    type("x");
    EXPECT_EQ(beeps, 2);
    // Tab with the incomplete text reports the picture message. The editor stays open on the same
    // column and keeps "12-".
    key(Qt::Key_Tab);
    ASSERT_EQ(failures.messages.size(), 1u);
    EXPECT_EQ(failures.messages[0], "Invalid input value.  Use escape key to abandon changes");
    EXPECT_EQ(grid->currentColumn(), operation);
    ASSERT_TRUE(grid->editorOpen());
    EXPECT_EQ(grid->cellEditor()->text(), "12-");
    // "34" completes the picture, so Tab moves on and writes "12-34".
    type("34");
    key(Qt::Key_Tab);
    EXPECT_EQ(grid->currentColumn(), operation + 1);
    EXPECT_EQ(value("Operation"), "12-34");
}

TEST_F(PictureGridTest, DefaultLogNameHasNoPictureTest) {
    // With the table renamed to the default log name, the same picture is not applied, and "x" is
    // taken without a beep.
    log.table.setTableName("c:\\BrindleError");
    open();
    focusGrid();
    for (int i = 0; i < column("Operation"); ++i) key(Qt::Key_Right);
    type("x");
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(grid->cellEditor()->text(), "x");
}

TEST_F(GridTest, FocusLossWithTextTheFieldRefusesTakesTheFocusBack) {
    open();
    focusGrid();
    key(Qt::Key_Right);  // Cas, a date and time
    // The first call opens the editor and the second types into it, leaving text that is no valid
    // date and time.
    type("1");
    type(".13.99999 99:99");
    focusOutside();
    // Lets queued events run, so the focus taken back by the grid is in place before the checks.
    QApplication::processEvents();
    ASSERT_EQ(failures.messages.size(), 1u);
    // Losing the focus with that text reports one failure naming Cas. The editor gets the focus
    // back and the record stays in Edit.
    EXPECT_NE(failures.messages[0].find("Cas"), std::string::npos) << failures.messages[0];
    EXPECT_TRUE(grid->editorOpen());
    EXPECT_TRUE(grid->cellEditor()->hasFocus());
    EXPECT_EQ(log.table.state(), DataSetState::Edit);
}

TEST_F(GridTest, MemoCellOpensTheMemoDialogWhichEditsTheField) {
    log.store->info.structure.fields[10].kind = FieldKind::Memo;
    open();
    focusGrid();
    key(Qt::Key_End);
    QString title;
    bool viewOnly = true;
    // The dialog handler checks the field's current text, replaces it with two lines separated by
    // \n and accepts.
    ModalAnswers answers([&](QDialog& dialog) {
        auto& memo = static_cast<MemoDialog&>(dialog);
        title = memo.windowTitle();
        viewOnly = memo.editor()->isReadOnly();
        EXPECT_EQ(memo.text(), "Key violation");
        memo.editor()->setPlainText("line 1\nline 2");
        return int(QDialog::Accepted);
    });
    // On a memo cell neither typing nor Enter opens anything; only F2 opens the memo dialog.
    type("x");  // typing and Enter on a memo cell open nothing
    key(Qt::Key_Return);
    EXPECT_TRUE(answers.shown.empty());
    EXPECT_FALSE(grid->editorOpen());
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
    key(Qt::Key_F2);
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(title, "Error");
    EXPECT_FALSE(viewOnly);
    EXPECT_EQ(log.table.state(), DataSetState::Edit);
    // The dialog is titled with the field name and is editable. Accepting it puts the text into
    // the field with \n turned into \r\n and the table into Edit; Up then posts it.
    EXPECT_EQ(value("Error"), "line 1\r\nline 2");
    key(Qt::Key_Up);
    EXPECT_EQ(stored(0, 10), "line 1\r\nline 2");
}

// Each case reopens the table with its own grid and list settings. In every case F2 opens the memo
// dialog view-only, and accepting changed text leaves the field "Key violation" and the table in
// Browse.
TEST_F(GridTest, MemoDialogIsViewOnlyWhenTheFieldOrTheGridCannotEdit) {
    log.store->info.structure.fields[10].kind = FieldKind::Memo;  // Error as a memo
    struct Case {
        const char* name;
        bool gridReadOnly;
        bool tableReadOnly;
        const char* entry;
    };
    const Case cases[] = {
        {"ReadOnly grid", true, false, "Error\t255\tError"},
        {"read-only table", false, true, "Error\t255\tError"},
        {"column flagged T", false, false, "Error\t255\tError\tT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.table.close();
        grid->setReadOnly(c.gridReadOnly);
        grid->setSelected({c.entry});
        // Only the read-only-table case sets an open failure, which makes that open refuse
        // changes.
        if (c.tableReadOnly) log.openFailures = {engine::code::TableReadOnly};
        open();
        focusGrid();
        bool viewOnly = false;
        ModalAnswers answers([&](QDialog& dialog) {
            auto& memo = static_cast<MemoDialog&>(dialog);
            viewOnly = memo.editor()->isReadOnly();
            memo.editor()->setPlainText("ignored");
            return int(QDialog::Accepted);
        });
        key(Qt::Key_F2);
        EXPECT_EQ(answers.shown.size(), 1u);
        EXPECT_TRUE(viewOnly);
        EXPECT_EQ(log.table.state(), DataSetState::Browse);
        EXPECT_EQ(value("Error"), "Key violation");
    }
    EXPECT_TRUE(failures.messages.empty());
}

}  // namespace
}  // namespace errlog::ui::test

// The log grid with the mouse and the scroll bars: clicks, wheel, scrolling, resizing and
// moving columns; and the rows it reads.
#include <QFontMetrics>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTest>
#include <QWheelEvent>
#include <cmath>

#include "grid_testing.h"
#include "ui/cancel_mode.h"
#include "ui/scroll_bar_option.h"

namespace errlog::ui::test {
namespace {

// Drags with the left button held from one viewport point to another.
class MouseGridTest : public GridTest {
protected:
    // Three rows by default; ScrollGridTest asks for 100.
    explicit MouseGridTest(int rows = 3) : GridTest(rows) {}

    // The first move goes to the target row at half the distance, so the grid sees a drag under
    // way before the final position; the release carries no buttons because none stays held.
    void drag(QPoint from, QPoint to) {
        mouse(QEvent::MouseButtonPress, from);
        mouse(QEvent::MouseMove, QPoint((from.x() + to.x()) / 2, to.y()));
        mouse(QEvent::MouseMove, to);
        mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    // One notch is 120 in Qt's wheel angle delta; negative values move to later records. The event
    // is sent at the centre of the top visible row.
    void wheel(int notches) {
        const QPointF pos = grid->cellRect(grid->topRow(), 0).center();
        QWheelEvent event(pos, grid->viewport()->mapToGlobal(pos), QPoint(),
                          QPoint(0, notches * 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        send(grid->viewport(), event);
    }
    // The width of the digit 0 in the grid's font, the unit in which column widths are counted.
    int zero() const { return QFontMetrics(grid->font()).horizontalAdvance(QLatin1Char('0')); }
};

TEST_F(MouseGridTest, ClicksChooseRecordAndColumnAndTheCurrentCellOpensTheEditor) {
    open();
    focusGrid();
    // The first click on another cell only moves the current record and column; a second click on
    // the now current cell opens the editor.
    click(2, 3);
    EXPECT_EQ(log.table.recNo(), 3u);
    EXPECT_EQ(grid->currentColumn(), 3);
    EXPECT_FALSE(grid->editorOpen());
    click(2, 3);
    EXPECT_TRUE(grid->editorOpen());
    // Opening the editor does not start editing the record; the table stays browsing.
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
    // The indicator column chooses the record only.
    click(grid->indicatorRect(0).center());
    EXPECT_EQ(log.table.recNo(), 1u);
    EXPECT_EQ(grid->currentColumn(), 3);
    EXPECT_FALSE(grid->editorOpen());
    // Below the last row nothing happens.
    click(QPoint(grid->cellRect(0, 1).center().x(), grid->viewport()->height() - 2));
    EXPECT_EQ(grid->currentColumn(), 3);
    EXPECT_TRUE(failures.messages.empty());
}

TEST_F(MouseGridTest, ClickFromOutsideOpensTheEditorOnTheCurrentCellAndOnlyMovesOnAnother) {
    open();
    focusGrid();
    click(1, 2);
    // The focus leaves the grid, so the next click first brings the focus back and then presses.
    focusOutside();
    // Real clicks: the focus comes to the grid before the press does.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->cellRect(2, 3).center());
    EXPECT_TRUE(grid->hasFocus());
    EXPECT_FALSE(grid->editorOpen());
    EXPECT_EQ(log.table.recNo(), 3u);
    EXPECT_EQ(grid->currentColumn(), 3);

    focusOutside();
    // Coming from outside again, a click on the cell that is already current opens the editor,
    // filled with that cell's text.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->cellRect(2, 3).center());
    ASSERT_TRUE(grid->editorOpen());
    EXPECT_TRUE(grid->cellEditor()->hasFocus());
    EXPECT_EQ(grid->cellEditor()->text(), grid->cellText(2, 3));
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
    EXPECT_TRUE(failures.messages.empty());
}

TEST_F(MouseGridTest, ClickOnAnotherRowSavesFirstAndStaysWhenTheSaveFails) {
    open();
    focusGrid();
    type("saved");
    // A click on another row first saves the typed change, then moves to the clicked record.
    click(1, 0);
    EXPECT_EQ(stored(0, 0), "saved");
    EXPECT_EQ(log.table.recNo(), 2u);

    type("refused");
    // The next write fails with a key violation: the failure is reported once, and the record, its
    // Edit state and the typed value all stay.
    log.store->failNextWrite = engine::code::KeyViolation;
    click(2, 4);
    EXPECT_EQ(failures.messages.size(), 1u);
    EXPECT_EQ(log.table.recNo(), 2u);
    EXPECT_EQ(log.table.state(), DataSetState::Edit);
    EXPECT_EQ(value("AppName"), "refused");
}

TEST_F(MouseGridTest, ClickBelowAnUntouchedInsertedRowLandsOnTheClickedRecord) {
    open();
    focusGrid();
    // The rows shown below the new row move down by one, so row 3 now shows the third record.
    key(Qt::Key_Insert);  // a new row before record 1
    ASSERT_EQ(grid->cellText(3, 0), "C");
    // Clicking below an insert that was never typed into drops the new row, so the record under
    // the click moves up to row 2 and becomes current.
    click(3, 0);
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
    EXPECT_EQ(log.table.recNo(), 3u);
    EXPECT_EQ(grid->cellText(2, 0), "C");
}

TEST_F(MouseGridTest, ResizedColumnSnapsToWholeCharactersAndKeepsItsFlag) {
    // Wide enough that every column border is on screen and can be dragged.
    grid->resize(4200, 245);  // every border on screen
    open();
    struct Case {
        const char* field;
        double dragByChars;
        const char* entry;  // %1: the width token afterwards
    };
    // Each entry in the selected list is the field, a width token and the title, with a trailing F
    // on ObjectName that must survive the resize.
    const Case cases[] = {
        {"FormName", 5.3, "FormName\t%1\tFormName"},
        {"ObjectName", -9.4, "ObjectName\t%1\tObjectName\tF"},
        // Narrower than its title: the title's width holds.
        {"Operation", -6, "Operation\t%1\tOperation"},
    };
    const int z = zero();
    for (const auto& c : cases) {
        const int col = column(c.field);
        const QRect title = grid->titleRect(col);
        ASSERT_FALSE(title.isEmpty()) << c.field;
        // The drag distance in pixels, truncated, for a fraction of a character's width.
        const int dragBy = static_cast<int>(c.dragByChars * z);
        // The new width in whole characters, after 4 pixels of padding: with a 7-pixel 0 and a
        // 74-pixel title, 5.3 characters drags by 37 and gives (74 + 37 - 4) / 7 = 15.3, rounded
        // to 15.
        const int chars = static_cast<int>(std::lround(double(title.width() + dragBy - 4) / z));
        // The border is the first pixel to the right of the title.
        const QPoint border(title.right() + 1, title.center().y());
        drag(border, border + QPoint(dragBy, 0));
        EXPECT_EQ(grid->selected()[col], QString::fromLatin1(c.entry).arg(chars));
        // A column can never be narrower than its title's text plus the same 4 pixels of padding.
        const int byTitle =
            QFontMetrics(grid->font()).horizontalAdvance(grid->columnTitle(col)) + 4;
        EXPECT_EQ(grid->columnWidth(col), std::max(chars * z + 4, byTitle)) << c.field;
    }
    EXPECT_EQ(grid->columnWidth(column("Operation")),
              QFontMetrics(grid->font()).horizontalAdvance(QStringLiteral("Operation")) + 4);
    // The widths last for the rest of the run, through another open.
    const int formName = grid->columnWidth(column("FormName"));
    // Apart from the padding, the width is a whole number of characters.
    EXPECT_EQ((formName - 4) % z, 0);
    // Closing and opening the table again keeps the widths set during the run.
    log.table.close();
    open();
    EXPECT_EQ(grid->columnWidth(column("FormName")), formName);
}

TEST_F(MouseGridTest, ErrorDraggedBeforeAppIsFirstAndStaysFirstForTheNextLog) {
    grid->resize(4200, 245);  // every column on screen
    open();
    focusGrid();
    // End goes to the last column, 10, which is the one dragged.
    key(Qt::Key_End);
    ASSERT_EQ(grid->currentColumn(), 10);
    const QRect error = grid->titleRect(10);
    const QRect app = grid->titleRect(0);
    ASSERT_FALSE(error.isEmpty());
    // Dropping the Error title on the AppName title puts Error first and shifts AppName to the
    // second column.
    drag(error.center(), app.center());
    EXPECT_EQ(grid->columnFieldName(0), "Error");
    EXPECT_EQ(grid->columnFieldName(1), "AppName");
    EXPECT_EQ(grid->selected().front(), "Error\t255\tError");
    EXPECT_EQ(grid->currentColumn(), 0);  // the current column stays on its field
    EXPECT_EQ(log.table.recNo(), 1u);

    log.table.close();
    // The next log has one row, and Error stays the first column for it, so that row's AppName
    // value Z shows in column 1.
    log.store->rows = {errorLogRow("Z", 9)};
    open();
    EXPECT_EQ(grid->columnFieldName(0), "Error");
    EXPECT_EQ(grid->columnTitle(0), "Error");
    EXPECT_EQ(grid->cellText(0, 1), "Z");
}

TEST_F(MouseGridTest, CancelModeAbandonsAColumnDragAndTheReleaseDoesNothing) {
    grid->resize(4200, 245);  // every column on screen
    open();
    focusGrid();
    const QRect error = grid->titleRect(10);
    const QRect app = grid->titleRect(0);
    // The border to the right of the first column.
    const QPoint border(app.right() + 1, app.center().y());
    struct Case {
        const char* name;
        QPoint from;
        QPoint to;
        // Only a resize changes a width while the drag is under way, so only then can the test
        // check that the drag has begun.
        bool resizes;
    };
    const Case cases[] = {
        {"resize", border, border + QPoint(200, 0), true},
        {"move", error.center(), app.center(), false},
    };
    // The list and every width are saved so that each cancelled drag can be shown to leave them
    // unchanged.
    const QStringList list = grid->selected();
    std::vector<int> widths;
    for (int c = 0; c < grid->columnCount(); ++c) widths.push_back(grid->columnWidth(c));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mouse(QEvent::MouseButtonPress, c.from);
        mouse(QEvent::MouseMove, (c.from + c.to) / 2);
        mouse(QEvent::MouseMove, c.to);
        if (c.resizes) {
            ASSERT_NE(grid->columnWidth(0), widths[0]);  // under way
        }
        // Cancel mode ends the drag; the move and release that follow with the button still held
        // must not change the list, the widths or the scrolling.
        cancelMode();
        mouse(QEvent::MouseMove, c.to + QPoint(5, 0));  // the button still held
        mouse(QEvent::MouseButtonRelease, c.to, Qt::NoButton);
        EXPECT_EQ(grid->selected(), list);
        for (int col = 0; col < grid->columnCount(); ++col)
            EXPECT_EQ(grid->columnWidth(col), widths[static_cast<std::size_t>(col)]) << col;
        EXPECT_EQ(grid->leftColumn(), 0);
    }
    // A move that scrolled the columns on the way leaves them as they were.
    grid->resize(825, 245);
    grid->horizontalScrollBar()->setValue(3);
    const QPoint title = grid->titleRect(4).center();
    mouse(QEvent::MouseButtonPress, title);
    mouse(QEvent::MouseMove, QPoint(2, title.y()));
    mouse(QEvent::MouseMove, QPoint(1, title.y()));
    ASSERT_LT(grid->leftColumn(), 3);
    // Cancelling the move must bring the left column and the scroll bar back to 3.
    cancelMode();
    mouse(QEvent::MouseButtonRelease, QPoint(1, title.y()), Qt::NoButton);
    EXPECT_EQ(grid->leftColumn(), 3);
    EXPECT_EQ(grid->horizontalScrollBar()->value(), 3);
    EXPECT_EQ(grid->selected(), list);
    EXPECT_TRUE(failures.messages.empty());
}

TEST_F(MouseGridTest, TitleClickIsNoButton) {
    open();
    focusGrid();
    const QRect title = grid->titleRect(2);
    // A click on a title acts as no button: the column and the list stay as they were.
    click(title.center());
    EXPECT_EQ(grid->currentColumn(), 0);
    EXPECT_EQ(grid->selected(), DbGrid::defaultColumnList());
}

TEST_F(MouseGridTest, DoubleClickOnAMemoCellOpensTheMemoDialog) {
    // Makes AppName a memo field so a double click on its cell opens the memo dialog, titled with
    // the field name.
    log.store->info.structure.fields[0].kind = engine::FieldKind::Memo;  // AppName
    open();
    focusGrid();
    // Given no answerer, it cancels the dialog, so the table is left browsing.
    ModalAnswers answers;
    const QPoint cell = grid->cellRect(0, 0).center();
    mouse(QEvent::MouseButtonDblClick, cell);
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].title, "AppName");
    EXPECT_EQ(log.table.state(), DataSetState::Browse);  // cancelled
}

TEST_F(MouseGridTest, OneRecordTableHasItsThumbAtTheTop) {
    // With one record the minimum and maximum are equal, which puts the thumb at the top.
    log.store->rows.resize(1);
    open();
    const QScrollBar* bar = grid->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->minimum());
    EXPECT_EQ(bar->maximum(), bar->minimum());
}

class ScrollGridTest : public MouseGridTest {
protected:
    ScrollGridTest() : MouseGridTest(100) {}
};

TEST_F(ScrollGridTest, ScrollBarShowsAndMovesTheCurrentRecordAndNeverAdds) {
    open();
    focusGrid();
    QScrollBar* bar = grid->verticalScrollBar();
    // The bar counts record numbers 1 to 100, and a page is the number of visible rows.
    EXPECT_EQ(bar->minimum(), 1);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->pageStep(), grid->visibleRowCount());
    const int page = grid->visibleRowCount();
    struct Step {
        QAbstractSlider::SliderAction action;
        int recNo;
    };
    // From record 1: a line down gives 2, a page down 2 + page, a line up 1 + page, a page up 1,
    // the end 100; a line down at 100 stays at 100 and adds no record.
    const Step steps[] = {
        {QAbstractSlider::SliderSingleStepAdd, 2},
        {QAbstractSlider::SliderPageStepAdd, 2 + page},
        {QAbstractSlider::SliderSingleStepSub, 1 + page},
        {QAbstractSlider::SliderPageStepSub, 1},
        {QAbstractSlider::SliderToMaximum, 100},
        {QAbstractSlider::SliderSingleStepAdd, 100},
    };
    for (const auto& s : steps) {
        run([&] { bar->triggerAction(s.action); });
        EXPECT_EQ(log.table.recNo(), std::uint32_t(s.recNo)) << s.action;
        EXPECT_EQ(bar->value(), s.recNo) << s.action;
    }
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
    EXPECT_EQ(grid->rowCount(), 100);

    // The thumb moves freely while held, and its release moves the record there, centred.
    bar->setSliderDown(true);
    bar->setSliderPosition(50);
    EXPECT_EQ(log.table.recNo(), 100u);
    run([&] { bar->setSliderDown(false); });
    EXPECT_EQ(log.table.recNo(), 50u);
    EXPECT_EQ(bar->value(), 50);
    // Record 50 is row 49 and ends up in the middle: with 11 visible rows the top row is 44, so 49
    // is the sixth of eleven.
    EXPECT_EQ(grid->topRow(), 49 - (page - 1) / 2);
}

// A style that puts the thumb where the trough is clicked.
class JumpingStyle : public QProxyStyle {
public:
    // Based on Fusion, this style makes left and middle clicks in the trough place the thumb at
    // the click.
    JumpingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        // Returning 1 turns both hints on; every other hint is left to Fusion.
        if (hint == SH_ScrollBar_LeftClickAbsolutePosition ||
            hint == SH_ScrollBar_MiddleClickAbsolutePosition)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// Where the style draws a part of the bar.
QRect barPart(const QScrollBar& bar, QStyle::SubControl part) {
    // The style is asked, with the bar's own option, where it draws the given part, so the clicks
    // land where this style puts it.
    const QStyleOptionSlider option = scrollBarOption(bar);
    return bar.style()->subControlRect(QStyle::CC_ScrollBar, &option, part, &bar);
}

TEST_F(ScrollGridTest, ClicksOnTheArrowsAndTheTroughMoveARecordAndAPage) {
    open();
    focusGrid();
    QScrollBar* bar = grid->verticalScrollBar();
    const int page = grid->visibleRowCount();
    JumpingStyle jumping;
    // The same steps run under the application style and the jumping one: a trough click must move
    // exactly a page and a middle click nothing, whatever the style would do.
    for (QStyle* style : {bar->style(), static_cast<QStyle*>(&jumping)}) {
        SCOPED_TRACE(style == &jumping ? "jumping style" : "application style");
        bar->setStyle(style);
        // Each style starts from record 50.
        run([&] { log.table.goTo(50); });
        struct Step {
            const char* name;
            QStyle::SubControl part;
            Qt::MouseButton button;
            int recNo;
        };
        const Step steps[] = {
            {"down arrow", QStyle::SC_ScrollBarAddLine, Qt::LeftButton, 51},
            {"trough below", QStyle::SC_ScrollBarAddPage, Qt::LeftButton, 51 + page},
            {"up arrow", QStyle::SC_ScrollBarSubLine, Qt::LeftButton, 50 + page},
            {"trough above", QStyle::SC_ScrollBarSubPage, Qt::LeftButton, 50},
            {"middle button in the trough", QStyle::SC_ScrollBarAddPage, Qt::MiddleButton, 50},
        };
        for (const auto& s : steps) {
            SCOPED_TRACE(s.name);
            // The far end of a trough, away from where a page would bring the thumb.
            const QRect rect = barPart(*bar, s.part);
            ASSERT_FALSE(rect.isEmpty());
            // Clicking near the far end of a trough would put a jumping thumb far from one page
            // away, so a jump and a page step give different records.
            const QPoint at(rect.center().x(),
                            s.part == QStyle::SC_ScrollBarAddPage   ? rect.bottom() - 1
                            : s.part == QStyle::SC_ScrollBarSubPage ? rect.top() + 1
                                                                    : rect.center().y());
            QTest::mouseClick(bar, s.button, {}, at);
            QApplication::processEvents();
            EXPECT_EQ(log.table.recNo(), std::uint32_t(s.recNo));
            EXPECT_EQ(bar->value(), s.recNo);
            EXPECT_FALSE(bar->isSliderDown());
        }
    }
    bar->setStyle(nullptr);
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
    EXPECT_TRUE(failures.messages.empty());
}

TEST_F(ScrollGridTest, ThumbMovesTheRecordOnReleaseUnlessCancelModeEndsTheDrag) {
    open();
    focusGrid();
    QScrollBar* bar = grid->verticalScrollBar();
    // A point below the thumb, half the lower trough's height further down.
    const QPoint thumb = barPart(*bar, QStyle::SC_ScrollBarSlider).center();
    const QPoint lower = thumb + QPoint(0, barPart(*bar, QStyle::SC_ScrollBarAddPage).height() / 2);
    QTest::mousePress(bar, Qt::LeftButton, {}, thumb);
    QTest::mouseMove(bar, lower);
    // Dragging the thumb alone does not move the record.
    EXPECT_EQ(log.table.recNo(), 1u);  // the record waits for the release
    QTest::mouseRelease(bar, Qt::LeftButton, {}, lower);
    const auto dropped = log.table.recNo();
    // Half the lower trough below a thumb at record 1 lands well past record 20.
    EXPECT_GT(dropped, 20u);
    EXPECT_EQ(bar->value(), int(dropped));

    const int top = grid->topRow();
    const QPoint at = barPart(*bar, QStyle::SC_ScrollBarSlider).center();
    QTest::mousePress(bar, Qt::LeftButton, {}, at);
    QTest::mouseMove(bar, at + QPoint(0, 40));
    ASSERT_TRUE(bar->isSliderDown());
    // Cancel mode ends the thumb drag and puts the bar back at the dropped record; the later move
    // and release change neither the record nor the top row.
    cancelMode();
    EXPECT_FALSE(bar->isSliderDown());
    EXPECT_EQ(bar->value(), int(dropped));
    QTest::mouseMove(bar, at + QPoint(0, 60));  // the button still held
    QTest::mouseRelease(bar, Qt::LeftButton, {}, at + QPoint(0, 60));
    QApplication::processEvents();
    EXPECT_EQ(log.table.recNo(), dropped);
    EXPECT_EQ(bar->value(), int(dropped));
    EXPECT_EQ(grid->topRow(), top);
    EXPECT_TRUE(failures.messages.empty());
}

TEST_F(ScrollGridTest, WheelMovesOneRecordPerNotchOnlyWithTheFocus) {
    open();
    // Without the focus the wheel moves nothing; with it, -2 goes from 1 to 3 and +1 back to 2.
    wheel(-2);
    EXPECT_EQ(log.table.recNo(), 1u);  // no focus yet
    focusGrid();
    wheel(-2);
    EXPECT_EQ(log.table.recNo(), 3u);
    wheel(1);
    EXPECT_EQ(log.table.recNo(), 2u);
    key(Qt::Key_End, Qt::ControlModifier);
    // At the last record more notches down stay at 100 without adding a row.
    wheel(-3);
    EXPECT_EQ(log.table.recNo(), 100u);
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
}

TEST_F(ScrollGridTest, HorizontalScrollBarScrollsTheColumns) {
    open();
    focusGrid();
    QScrollBar* across = grid->horizontalScrollBar();
    ASSERT_GT(across->maximum(), 0);  // the columns are always wider than the grid
    across->setValue(3);
    EXPECT_EQ(grid->leftColumn(), 3);
    // A column scrolled out of view has an empty title rectangle; the first visible one starts one
    // pixel past the indicator column.
    EXPECT_EQ(grid->titleRect(0), QRect());
    EXPECT_EQ(grid->titleRect(3).left(), DbGrid::kIndicatorWidth + 1);
    // Moving to a column off screen brings it into view.
    key(Qt::Key_Home);
    EXPECT_EQ(grid->leftColumn(), 0);
    key(Qt::Key_End);
    // End scrolls until column 10 is in view, and the bar shows the same left column.
    EXPECT_EQ(grid->leftColumn(), 10);
    EXPECT_EQ(across->value(), 10);
}

// A table of many rows made up as they are read, which counts the reads.
class CountedTable : public engine::Table {
public:
    // Rows are made from their index as they are read, so five million rows need no storage; the
    // driver type and the error log structure are those the log table expects.
    explicit CountedTable(std::uint32_t rows) : rows_(rows) {
        info_.driverType = "PARADOX";
        info_.structure = log::test::errorLogStructure();
    }
    const engine::TableInfo& info() const override { return info_; }
    std::uint32_t rowCount() override { return rows_; }
    engine::Row row(std::uint32_t index) override {
        // Each row read is counted, to show how many the grid asks for.
        ++reads;
        return errorLogRow("R", index);
    }
    // Appends are accepted and dropped.
    void appendRows(std::span<const engine::Row>) override {}
    int reads = 0;

private:
    engine::TableInfo info_;
    std::uint32_t rows_;
};

TEST_F(MouseGridTest, OnlyTheRowsOnScreenAreRead) {
    CountedTable* table = nullptr;
    // The opener replaces how the table is opened, and gives the log table ownership; the raw
    // pointer kept here is only used to read the count.
    log.table.setOpener(
        [&](engine::Session&, std::string_view, std::string_view, engine::OpenMode) {
            auto counted = std::make_unique<CountedTable>(5'000'000);
            table = counted.get();
            return counted;
        });
    open();
    focusGrid();
    const int page = grid->visibleRowCount();
    // The first screen needs at most one read per visible row plus the current row.
    EXPECT_LE(table->reads, page + 1);  // the first screen (and the current row)
    key(Qt::Key_End, Qt::ControlModifier);
    // From the last record, twenty pages up.
    for (int i = 0; i < 20; ++i) key(Qt::Key_PageUp);
    picture();
    // Reads stay bounded by the few screens visited, not by the five million rows.
    EXPECT_LE(table->reads, 25 * (page + 1));
    EXPECT_EQ(grid->rowCount(), 5'000'000);
    // The last row has index 4,999,999, and twenty pages up lands 20 × page rows earlier; column 2
    // shows that index.
    EXPECT_EQ(grid->cellText(grid->currentRow(), 2), QString::number(5'000'000 - 20 * page - 1));
}

}  // namespace
}  // namespace errlog::ui::test

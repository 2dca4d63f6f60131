// The log grid with the mouse and the scroll bars: clicks, wheel, scrolling, resizing and
// moving columns; and the rows it reads.
#include <QFontMetrics>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>
#include <cmath>

#include "grid_testing.h"
#include "ui/cancel_mode.h"

namespace errlog::ui::test {
namespace {

// Drags with the left button held from one viewport point to another.
class MouseGridTest : public GridTest {
protected:
    explicit MouseGridTest(int rows = 3) : GridTest(rows) {}

    void drag(QPoint from, QPoint to) {
        mouse(QEvent::MouseButtonPress, from);
        mouse(QEvent::MouseMove, QPoint((from.x() + to.x()) / 2, to.y()));
        mouse(QEvent::MouseMove, to);
        mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    void wheel(int notches) {
        const QPointF pos = grid->cellRect(grid->topRow(), 0).center();
        QWheelEvent event(pos, grid->viewport()->mapToGlobal(pos), QPoint(),
                          QPoint(0, notches * 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        send(grid->viewport(), event);
    }
    int zero() const { return QFontMetrics(grid->font()).horizontalAdvance(QLatin1Char('0')); }
};

TEST_F(MouseGridTest, ClicksChooseRecordAndColumnAndTheCurrentCellOpensTheEditor) {
    open();
    focusGrid();
    click(2, 3);
    EXPECT_EQ(log.table.recNo(), 3u);
    EXPECT_EQ(grid->currentColumn(), 3);
    EXPECT_FALSE(grid->editorOpen());
    click(2, 3);
    EXPECT_TRUE(grid->editorOpen());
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
    focusOutside();
    // Real clicks: the focus comes to the grid before the press does.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->cellRect(2, 3).center());
    EXPECT_TRUE(grid->hasFocus());
    EXPECT_FALSE(grid->editorOpen());
    EXPECT_EQ(log.table.recNo(), 3u);
    EXPECT_EQ(grid->currentColumn(), 3);

    focusOutside();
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
    click(1, 0);
    EXPECT_EQ(stored(0, 0), "saved");
    EXPECT_EQ(log.table.recNo(), 2u);

    type("refused");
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
    key(Qt::Key_Insert);  // a new row before record 1
    ASSERT_EQ(grid->cellText(3, 0), "C");
    click(3, 0);
    EXPECT_EQ(log.table.state(), DataSetState::Browse);
    EXPECT_EQ(log.table.recNo(), 3u);
    EXPECT_EQ(grid->cellText(2, 0), "C");
}

TEST_F(MouseGridTest, ResizedColumnSnapsToWholeCharactersAndKeepsItsFlag) {
    grid->resize(4200, 245);  // every border on screen
    open();
    struct Case {
        const char* field;
        double dragByChars;
        const char* entry;  // %1: the width token afterwards
    };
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
        const int dragBy = static_cast<int>(c.dragByChars * z);
        const int chars = static_cast<int>(std::lround(double(title.width() + dragBy - 4) / z));
        const QPoint border(title.right() + 1, title.center().y());
        drag(border, border + QPoint(dragBy, 0));
        EXPECT_EQ(grid->selected()[col], QString::fromLatin1(c.entry).arg(chars));
        const int byTitle =
            QFontMetrics(grid->font()).horizontalAdvance(grid->columnTitle(col)) + 4;
        EXPECT_EQ(grid->columnWidth(col), std::max(chars * z + 4, byTitle)) << c.field;
    }
    EXPECT_EQ(grid->columnWidth(column("Operation")),
              QFontMetrics(grid->font()).horizontalAdvance(QStringLiteral("Operation")) + 4);
    // The widths last for the rest of the run, through another open.
    const int formName = grid->columnWidth(column("FormName"));
    EXPECT_EQ((formName - 4) % z, 0);
    log.table.close();
    open();
    EXPECT_EQ(grid->columnWidth(column("FormName")), formName);
}

TEST_F(MouseGridTest, ErrorDraggedBeforeAppIsFirstAndStaysFirstForTheNextLog) {
    grid->resize(4200, 245);  // every column on screen
    open();
    focusGrid();
    key(Qt::Key_End);
    ASSERT_EQ(grid->currentColumn(), 10);
    const QRect error = grid->titleRect(10);
    const QRect app = grid->titleRect(0);
    ASSERT_FALSE(error.isEmpty());
    drag(error.center(), app.center());
    EXPECT_EQ(grid->columnFieldName(0), "Error");
    EXPECT_EQ(grid->columnFieldName(1), "AppName");
    EXPECT_EQ(grid->selected().front(), "Error\t255\tError");
    EXPECT_EQ(grid->currentColumn(), 0);  // the current column stays on its field
    EXPECT_EQ(log.table.recNo(), 1u);

    log.table.close();
    log.store->rows = {errorLogRow("Z", 9)};
    open();
    EXPECT_EQ(grid->columnFieldName(0), "Error");
    EXPECT_EQ(grid->columnTitle(0), "Error");
    EXPECT_EQ(grid->cellText(0, 1), "Z");
}

TEST_F(MouseGridTest, TitleClickIsNoButton) {
    open();
    focusGrid();
    const QRect title = grid->titleRect(2);
    click(title.center());
    EXPECT_EQ(grid->currentColumn(), 0);
    EXPECT_EQ(grid->selected(), DbGrid::defaultColumnList());
}

TEST_F(MouseGridTest, DoubleClickOnAMemoCellOpensTheMemoDialog) {
    log.store->info.structure.fields[0].kind = engine::FieldKind::Memo;  // AppName
    open();
    focusGrid();
    ModalAnswers answers;
    const QPoint cell = grid->cellRect(0, 0).center();
    mouse(QEvent::MouseButtonDblClick, cell);
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].title, "AppName");
    EXPECT_EQ(log.table.state(), DataSetState::Browse);  // cancelled
}

TEST_F(MouseGridTest, OneRecordTableHasItsThumbAtTheTop) {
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
    EXPECT_EQ(bar->minimum(), 1);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->pageStep(), grid->visibleRowCount());
    const int page = grid->visibleRowCount();
    struct Step {
        QAbstractSlider::SliderAction action;
        int recNo;
    };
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
    EXPECT_EQ(grid->topRow(), 49 - (page - 1) / 2);
}

TEST_F(ScrollGridTest, WheelMovesOneRecordPerNotchOnlyWithTheFocus) {
    open();
    wheel(-2);
    EXPECT_EQ(log.table.recNo(), 1u);  // no focus yet
    focusGrid();
    wheel(-2);
    EXPECT_EQ(log.table.recNo(), 3u);
    wheel(1);
    EXPECT_EQ(log.table.recNo(), 2u);
    key(Qt::Key_End, Qt::ControlModifier);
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
    EXPECT_EQ(grid->titleRect(0), QRect());
    EXPECT_EQ(grid->titleRect(3).left(), DbGrid::kIndicatorWidth + 1);
    // Moving to a column off screen brings it into view.
    key(Qt::Key_Home);
    EXPECT_EQ(grid->leftColumn(), 0);
    key(Qt::Key_End);
    EXPECT_EQ(grid->leftColumn(), 10);
    EXPECT_EQ(across->value(), 10);
}

// A table of many rows made up as they are read, which counts the reads.
class CountedTable : public engine::Table {
public:
    explicit CountedTable(std::uint32_t rows) : rows_(rows) {
        info_.driverType = "PARADOX";
        info_.structure = log::test::errorLogStructure();
    }
    const engine::TableInfo& info() const override { return info_; }
    std::uint32_t rowCount() override { return rows_; }
    engine::Row row(std::uint32_t index) override {
        ++reads;
        return errorLogRow("R", index);
    }
    void appendRows(std::span<const engine::Row>) override {}
    int reads = 0;

private:
    engine::TableInfo info_;
    std::uint32_t rows_;
};

TEST_F(MouseGridTest, OnlyTheRowsOnScreenAreRead) {
    CountedTable* table = nullptr;
    log.table.setOpener(
        [&](engine::Session&, std::string_view, std::string_view, engine::OpenMode) {
            auto counted = std::make_unique<CountedTable>(5'000'000);
            table = counted.get();
            return counted;
        });
    open();
    focusGrid();
    const int page = grid->visibleRowCount();
    EXPECT_LE(table->reads, page + 1);  // the first screen (and the current row)
    key(Qt::Key_End, Qt::ControlModifier);
    for (int i = 0; i < 20; ++i) key(Qt::Key_PageUp);
    picture();
    EXPECT_LE(table->reads, 25 * (page + 1));
    EXPECT_EQ(grid->rowCount(), 5'000'000);
    EXPECT_EQ(grid->cellText(grid->currentRow(), 2), QString::number(5'000'000 - 20 * page - 1));
}

}  // namespace
}  // namespace errlog::ui::test

#include "ui/splitter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include "gui_test_support.h"
#include "ui/fmain.h"
#include "ui/qt_desktop.h"
#include "window_test_support.h"

namespace errlog::ui::test {
namespace {

// The window at its design size: grid 245 high, memo 185; MinSize 30, so the grid may be
// 30 to 245 + 185 - 30 = 400 high.
class SplitterTest : public ::testing::Test {
protected:
    SplitterTest() {
        std::filesystem::remove_all(driveC());
        std::filesystem::create_directories(driveC());
    }
    std::unique_ptr<TForm1> makeForm() {
        auto form = std::make_unique<TForm1>(engine, desktop);
        showActive(*form);
        return form;
    }
    // Presses 1 pixel into the splitter, moves by dy with the button held, releases.
    static void drag(Splitter& s, int dy) {
        mousePress(s, {10, 1});
        mouseMove(s, {10, 1 + dy});
        mouseRelease(s, {10, 1 + dy});
    }
    // The stack below the toolbar follows the grid; the memo takes the rest.
    static void expectGridHeight(const TForm1& f, int grid) {
        EXPECT_EQ(f.wwDBGrid1->geometry(), QRect(0, 33, 825, grid));
        EXPECT_EQ(f.Splitter1->y(), 33 + grid);
        EXPECT_EQ(f.Panel2->y(), 36 + grid);
        EXPECT_EQ(f.DBMemo1->geometry(), QRect(0, 202 + grid, 825, 632 - 202 - grid));
    }

    engine::Session engine;
    QtDesktop desktop;
    ReportedFailures failures;
};

TEST_F(SplitterTest, ADragResizesTheGridWithinItsLimitsAndCollapsesItAtMinSize) {
    struct Case {
        int dy;
        int grid;
    };
    for (const Case& c : {Case{50, 295}, Case{-100, 145}, Case{155, 400}, Case{156, 400},
                          Case{1000, 400}, Case{-214, 31}, Case{-215, 0}, Case{-1000, 0}}) {
        SCOPED_TRACE(c.dy);
        auto f = makeForm();
        drag(*f->Splitter1, c.dy);
        expectGridHeight(*f, c.grid);
        EXPECT_FALSE(f->Splitter1->dragging());
    }
}

TEST_F(SplitterTest, AnInvertedBarShowsWhereTheSplitterWouldLandUntilRelease) {
    auto f = makeForm();
    Splitter& s = *f->Splitter1;
    const QImage before = f->grab().toImage();
    mousePress(s, {10, 1});
    ASSERT_NE(s.dragBar(), nullptr);
    EXPECT_FALSE(s.dragBar()->isHidden());
    EXPECT_EQ(s.dragBar()->geometry(), QRect(0, 278, 825, 3));

    struct Step {
        int dy;
        int barTop;
    };
    for (const Step& step : {Step{60, 338}, Step{500, 433}, Step{-300, 33}}) {
        SCOPED_TRACE(step.dy);
        mouseMove(s, {10, 1 + step.dy});
        EXPECT_EQ(s.dragBar()->geometry(), QRect(0, step.barTop, 825, 3));
        EXPECT_EQ(f->wwDBGrid1->height(), 245);  // resized only on release
        // The window's own pixels, inverted.
        const QImage bar = qobject_cast<QLabel*>(s.dragBar())->pixmap().toImage();
        for (const QPoint at : {QPoint(5, 0), QPoint(400, 2)}) {
            const QRgb window = before.pixel(at + QPoint(0, step.barTop));
            EXPECT_EQ(bar.pixel(at) & 0xFFFFFF, ~window & 0xFFFFFF);
        }
    }
    mouseRelease(s, {10, -299});
    EXPECT_EQ(s.dragBar(), nullptr);
    expectGridHeight(*f, 0);
}

TEST_F(SplitterTest, AClickWithoutAMoveReopensACollapsedGridAtMinSize) {
    auto f = makeForm();
    drag(*f->Splitter1, -1000);
    expectGridHeight(*f, 0);
    // The toolbar ends where the collapsed grid is; the grid is the control resized.
    click(*f->Splitter1);
    expectGridHeight(*f, 30);
    // At MinSize already, a click keeps it there rather than collapsing it.
    click(*f->Splitter1);
    expectGridHeight(*f, 30);
    drag(*f->Splitter1, 100);
    expectGridHeight(*f, 130);
}

TEST_F(SplitterTest, EscAbandonsTheDragAndStillReachesTheFocusedControl) {
    createLog(engine, "c:\\BrindleError", 2);
    auto f = makeForm();
    f->DBEdit1->setFocus();
    const QString value = f->DBEdit1->text();
    f->DBEdit1->setText("not the field's value");

    Splitter& s = *f->Splitter1;
    mousePress(s, {10, 1});
    mouseMove(s, {10, 101});
    pressKey(Qt::Key_Escape);
    EXPECT_FALSE(s.dragging());
    EXPECT_EQ(s.dragBar(), nullptr);
    // The edit took Esc as its own: it shows the field's value again.
    EXPECT_EQ(f->DBEdit1->text(), value);

    mouseMove(s, {10, 151});
    mouseRelease(s, {10, 151});
    expectGridHeight(*f, 245);
}

}  // namespace
}  // namespace errlog::ui::test

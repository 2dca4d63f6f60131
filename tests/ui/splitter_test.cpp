#include "ui/splitter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScrollBar>

#include "gui_test_support.h"
#include "ui/cancel_mode.h"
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

// 300 high, the window is shorter than the panels (447) and scrolls; the memo has no height.
// The grid may be at most 300 - 33 - 3 - 166 - 30 = 68 high, which leaves the memo 30.
TEST_F(SplitterTest, OnAWindowTooShortForThePanelsTheLimitLeavesTheMemoMinSize) {
    struct Case {
        const char* what;
        bool scrolled;
        int dy;  // 0: a click without a move
        int grid;
    };
    for (const Case& c : {Case{"click", false, 0, 68}, Case{"click scrolled", true, 0, 68},
                          Case{"down", false, 50, 68}, Case{"up a little", false, -100, 68},
                          Case{"up", false, -190, 55}, Case{"up scrolled", true, -190, 55},
                          Case{"up to MinSize", false, -215, 0}}) {
        SCOPED_TRACE(c.what);
        auto f = makeForm();
        f->resize(825, 300);
        QApplication::processEvents();
        ASSERT_NE(f->verticalScrollBar(), nullptr);
        ASSERT_FALSE(f->verticalScrollBar()->isHidden());
        if (c.scrolled) f->verticalScrollBar()->setValue(f->verticalScrollBar()->maximum());
        if (c.dy == 0)
            click(*f->Splitter1);
        else
            drag(*f->Splitter1, c.dy);
        EXPECT_EQ(f->wwDBGrid1->height(), c.grid);
        EXPECT_EQ(f->Splitter1->y(), f->wwDBGrid1->y() + c.grid);
        EXPECT_EQ(f->DBMemo1->height(), std::max(0, 300 - 202 - c.grid));
        EXPECT_EQ(f->DBMemo1->geometry().bottom() + 1, 300);
    }
}

TEST_F(SplitterTest, OnAShortWindowTheBarStopsWhereTheMemoWouldBeMinSize) {
    auto f = makeForm();
    f->resize(825, 300);
    QApplication::processEvents();
    Splitter& s = *f->Splitter1;
    mousePress(s, {10, 1});
    mouseMove(s, {10, 41});
    ASSERT_NE(s.dragBar(), nullptr);
    EXPECT_EQ(s.dragBar()->y(), 33 + 68);
    mouseRelease(s, {10, 41});
}

TEST_F(SplitterTest, CancelModeAbandonsTheDragWithoutTheEscKeysOtherEffects) {
    createLog(engine, "c:\\BrindleError", 2);
    auto f = makeForm();
    f->DBEdit1->setFocus();
    f->DBEdit1->setText("typed");

    Splitter& s = *f->Splitter1;
    mousePress(s, {10, 1});
    mouseMove(s, {10, 101});
    ASSERT_TRUE(s.dragging());
    cancelMode();
    EXPECT_FALSE(s.dragging());
    EXPECT_EQ(s.dragBar(), nullptr);
    EXPECT_EQ(f->DBEdit1->text(), "typed");  // not restored, as Esc would have
    EXPECT_EQ(QApplication::focusWidget(), f->DBEdit1);

    // The release that ends the button press resizes nothing.
    mouseMove(s, {10, 151});
    mouseRelease(s, {10, 151});
    expectGridHeight(*f, 245);
    // A drag after it works as before.
    drag(s, 50);
    expectGridHeight(*f, 295);
}

}  // namespace
}  // namespace errlog::ui::test

/*
 * Tests the main window's geometry: every control at its design place at 96 pixels per inch,
 * resizing that stretches the stacked parts and gives the height to the memo only, a vertical
 * scroll bar when the window is shorter than the panels, scrolling a focused control into view,
 * and scaling by the screen's pixels per inch. makeForm shows the window, and resize runs pending
 * events so layout has settled before geometry is read. stack lists the five stacked parts from
 * the top.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QScrollBar>

#include "gui_test_support.h"
#include "ui/fmain.h"
#include "ui/qt_desktop.h"
#include "window_test_support.h"

namespace errlog::ui::test {
namespace {

// The window on a screen of the given pixels per inch, over a missing default log.
class LayoutTest : public ::testing::Test {
protected:
    // Shown, so that resizes take effect at once.
    std::unique_ptr<TForm1> makeForm(int pixelsPerInch = 96) {
        auto form = std::make_unique<TForm1>(engine, desktop, nullptr, pixelsPerInch);
        form->show();
        return form;
    }
    static void resize(TForm1& f, QSize client) {
        f.resize(client);
        // Processing events lets the resize and layout events run before the test reads any
        // geometry.
        QApplication::processEvents();
    }
    // The five aligned parts from the top, the window's own scroll bar aside.
    static std::vector<QRect> stack(const TForm1& f) {
        return {f.Panel1->geometry(), f.wwDBGrid1->geometry(), f.Splitter1->geometry(),
                f.Panel2->geometry(), f.DBMemo1->geometry()};
    }
    static int rightEdge(const QWidget& w) { return w.x() + w.width(); }

    engine::Session engine;
    QtDesktop desktop;
    ReportedFailures failures;
};

TEST_F(LayoutTest, EveryControlIsAtItsDesignPlaceAt96PixelsPerInch) {
    auto f = makeForm();
    // The window keeps its design position and size.
    EXPECT_EQ(f->pos(), QPoint(192, 107));
    EXPECT_EQ(f->size(), QSize(825, 632));
    EXPECT_EQ(f->font().pixelSize(), 11);
    EXPECT_EQ(f->textHeight(), 13);
    EXPECT_EQ(QFontInfo(f->font()).family(), "DejaVu Sans Condensed");

    // Panel1 is 33 high, the grid 245, the splitter 3 and Panel2 166, which ends at 447; the memo
    // gets the rest, 632 - 447 = 185.
    EXPECT_EQ(stack(*f), std::vector<QRect>({{0, 0, 825, 33},
                                             {0, 33, 825, 245},
                                             {0, 278, 825, 3},
                                             {0, 281, 825, 166},
                                             {0, 447, 825, 185}}));
    EXPECT_EQ(f->bOpen->geometry(), QRect(16, 8, 75, 20));
    // Rows in screen order: the Operation row is the fifth.
    const std::pair<QLabel*, QLineEdit*> rows[] = {
        {f->Label1, f->DBEdit1}, {f->Label2, f->DBEdit2}, {f->Label3, f->DBEdit3},
        {f->Label4, f->DBEdit4}, {f->Label7, f->DBEdit7}, {f->Label5, f->DBEdit5},
        {f->Label6, f->DBEdit6},
    };
    // The first field starts at 7 and each row is 22 lower: a 21-pixel field plus a 1-pixel gap;
    // each label sits 6 below its field and is 13 high.
    int fieldTop = 7;
    for (const auto& [label, edit] : rows) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_EQ(edit->geometry(), QRect(88, fieldTop, 729, 21));
        EXPECT_EQ(rightEdge(*label), 81);
        EXPECT_EQ(label->y(), fieldTop + 6);
        EXPECT_EQ(label->height(), 13);
        // Each label is exactly as wide as its text, and is placed so that its right edge stays at
        // 81.
        EXPECT_EQ(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
        fieldTop += 22;
    }
    // At the design size the window has no scroll bar object at all.
    EXPECT_EQ(f->verticalScrollBar(), nullptr);
}

TEST_F(LayoutTest, ResizingStretchesTheStackAndGivesTheHeightToTheMemoOnly) {
    auto f = makeForm();
    struct Case {
        QSize client;
        int memoHeight;
    };
    // The memo's height is the client height less 447: 900 gives 453, 500 gives 53, 447 gives 0;
    // widths change nothing but the stack's width.
    for (const Case& c : {Case{{1600, 632}, 185}, Case{{300, 632}, 185}, Case{{825, 900}, 453},
                          Case{{825, 500}, 53}, Case{{825, 447}, 0}}) {
        SCOPED_TRACE(testing::Message() << c.client.width() << "x" << c.client.height());
        resize(*f, c.client);
        const int w = c.client.width();
        EXPECT_EQ(stack(*f), std::vector<QRect>({{0, 0, w, 33},
                                                 {0, 33, w, 245},
                                                 {0, 278, w, 3},
                                                 {0, 281, w, 166},
                                                 {0, 447, w, c.memoHeight}}));
        // Not stretched on a wide window, cut off by the panel on a narrow one.
        EXPECT_EQ(f->DBEdit6->geometry(), QRect(88, 139, 729, 21));
        EXPECT_EQ(rightEdge(*f->Label6), 81);
        EXPECT_EQ(f->bOpen->geometry(), QRect(16, 8, 75, 20));
        // Either no bar exists yet or the one made earlier is hidden.
        EXPECT_TRUE(!f->verticalScrollBar() || f->verticalScrollBar()->isHidden());
    }
}

// A 300-pixel client is shorter than the 447 pixels of the panels, so a scroll bar appears.
TEST_F(LayoutTest, AWindowShorterThanThePanelsScrollsTheWholeStack) {
    auto f = makeForm();
    resize(*f, {825, 300});
    QScrollBar* bar = f->verticalScrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->orientation(), Qt::Vertical);
    // The bar can move the stack by as much as it overflows: 447 - 300 = 147.
    EXPECT_EQ(bar->maximum(), 447 - 300);
    EXPECT_EQ(bar->geometry(), QRect(825 - bar->width(), 0, bar->width(), 300));
    // The bar takes its width from the right side of the client, so every part is that much
    // narrower.
    const int w = 825 - bar->width();
    EXPECT_EQ(
        stack(*f),
        std::vector<QRect>(
            {{0, 0, w, 33}, {0, 33, w, 245}, {0, 278, w, 3}, {0, 281, w, 166}, {0, 447, w, 0}}));

    // Scrolled to the end, every part moves up by 147: Panel1 to -147, Panel2 ending at 300, and
    // the memo at 300 with no height.
    bar->setValue(bar->maximum());
    EXPECT_EQ(f->scrollPosition(), 147);
    EXPECT_EQ(f->Panel1->y(), -147);
    EXPECT_EQ(f->Panel2->geometry().bottom() + 1, 300);
    EXPECT_EQ(f->DBMemo1->geometry(), QRect(0, 300, w, 0));

    // Tall enough again: no scroll bar, nothing scrolled.
    resize(*f, {825, 632});
    EXPECT_TRUE(bar->isHidden());
    // The scroll position returns to 0 once everything fits again.
    EXPECT_EQ(f->scrollPosition(), 0);
    EXPECT_EQ(f->Panel1->geometry(), QRect(0, 0, 825, 33));
    EXPECT_EQ(f->DBMemo1->geometry(), QRect(0, 447, 825, 185));
}

TEST_F(LayoutTest, AControlThatTakesTheFocusOutOfViewIsScrolledIntoView) {
    auto f = makeForm();
    resize(*f, {825, 300});
    showActive(*f);
    // DBEdit6 is at 139 in Panel2, which starts at 281, so its bottom at 441 is below 300; the
    // window scrolls by 141 so the bottom lands exactly at 300.
    f->DBEdit6->setFocus(Qt::TabFocusReason);
    const int top = f->DBEdit6->mapTo(f.get(), QPoint(0, 0)).y();
    EXPECT_EQ(top + f->DBEdit6->height(), 300);  // just in view at the bottom
    // bOpen is at 8 in Panel1, above the view after that scroll, so the window scrolls back until
    // its top is at 0.
    f->bOpen->setFocus(Qt::BacktabFocusReason);
    EXPECT_EQ(f->bOpen->mapTo(f.get(), QPoint(0, 0)).y(), 0);
}

TEST_F(LayoutTest, ScalingFollowsTheFontOfTheScreensPixelsPerInch) {
    // The font's pixel height is 11 scaled and rounded; positions scale by the new line height
    // over 13, edge by edge. 100 pixels per inch rounds back to 11 pixels: nothing moves.
    struct Case {
        int pixelsPerInch;
        int fontPixels;
    };
    for (const Case& c : {Case{96, 11}, Case{100, 11}, Case{120, 14}, Case{144, 17}}) {
        SCOPED_TRACE(c.pixelsPerInch);
        auto f = makeForm(c.pixelsPerInch);
        EXPECT_EQ(f->font().pixelSize(), c.fontPixels);
        const int text = f->textHeight();
        // Rounds v * text / 13: at 120 pixels per inch text is 16 and 33 becomes lround(40.6) =
        // 41, the grid's top.
        auto scaled = [text](int v) { return static_cast<int>(std::lround(v * text / 13.0)); };
        // Both edges are scaled and the size is their difference, so neighbouring controls neither
        // overlap nor leave gaps: at 16, left 88 gives 108 and right 817 gives 1006, width 898.
        auto edges = [&](int left, int top, int width, int height) {
            return QRect(scaled(left), scaled(top), scaled(left + width) - scaled(left),
                         scaled(top + height) - scaled(top));
        };
        // The window keeps its size and place.
        EXPECT_EQ(f->pos(), QPoint(192, 107));
        EXPECT_EQ(f->size(), QSize(825, 632));
        const int panel1 = scaled(33), grid = scaled(278) - scaled(33);
        const int splitter = scaled(281) - scaled(278), panel2 = scaled(447) - scaled(281);
        // At 144 the panels no longer fit: the window scrolls.
        const bool scrolls = scaled(447) > 632;
        EXPECT_EQ(scrolls, c.pixelsPerInch == 144);
        const int w = scrolls ? 825 - f->verticalScrollBar()->width() : 825;
        EXPECT_EQ(stack(*f),
                  std::vector<QRect>({{0, 0, w, panel1},
                                      {0, panel1, w, grid},
                                      {0, scaled(278), w, splitter},
                                      {0, scaled(281), w, panel2},
                                      {0, scaled(447), w, std::max(0, 632 - scaled(447))}}));
        EXPECT_EQ(f->bOpen->geometry(), edges(16, 8, 75, 20));
        const QRect field = edges(88, 117, 729, 21);
        // A field's height is the text height plus 8 rather than 21 scaled: 13 + 8 = 21 at 96
        // pixels per inch, 24 at 120.
        EXPECT_EQ(f->DBEdit5->geometry(), QRect(field.x(), field.y(), field.width(), text + 8));
        EXPECT_EQ(rightEdge(*f->Label5), scaled(81));
        EXPECT_EQ(f->Label5->height(), text);
    }
    // On the common 120 pixels per inch, in numbers.
    auto f = makeForm(120);
    EXPECT_EQ(f->textHeight(), 16);
    EXPECT_EQ(f->wwDBGrid1->geometry(), QRect(0, 41, 825, 301));
    EXPECT_EQ(f->DBEdit1->geometry(), QRect(108, 9, 898, 24));
    // Panel2 ends at lround(447 * 16 / 13) = 550, leaving the memo 632 - 550 = 82.
    EXPECT_EQ(f->DBMemo1->geometry(), QRect(0, 550, 825, 82));
}

}  // namespace
}  // namespace errlog::ui::test

#pragma once

#include <QPointer>
#include <QScrollBar>
#include <QWidget>
#include <vector>

namespace errlog::ui {

// A window laid out the way the form designer lays out its forms. Direct children carry an
// "Align" property: "alTop" children are stacked from the top, each as wide as the window and
// keeping its own height; the "alClient" child takes what is left below them. When the
// window is shorter than the stack, a vertical scroll bar of the window's own scrolls the
// whole stack; there is never a horizontal one.
//
// The description gives the design metrics as properties of the window: "Left" and "Top"
// (where the frame is placed), "FontHeight" (the font's height in pixels, negative as the
// designer writes it), "PixelsPerInch" and "TextHeight" (the screen and the font's line
// height the positions were laid out for).
class Form : public QWidget {
    Q_OBJECT
public:
    explicit Form(QWidget* parent = nullptr);

    // The screen's pixels per inch as the window would be scaled for.
    static int screenPixelsPerInch();

    // Once the description has been read: placement, font, scaling to pixelsPerInch, the
    // controls that size themselves to the font, then the stack.
    void loaded(int pixelsPerInch);
    // Lays the aligned children out again, e.g. after one changed its height.
    void realign();

    // The font's line height, by which the contents were scaled.
    int textHeight() const;
    // Null until the window first needs one.
    QScrollBar* verticalScrollBar() const { return scrollBar_; }
    // How far the stack is scrolled up.
    int scrollPosition() const;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int designValue(const char* name, int fallback) const;
    void findAlignedControls();
    void scaleControls(QWidget& parent, int multiplier, int divisor);
    void autoSizeControls(QWidget& parent);
    QScrollBar& scrollBar();

    // Taken from the description once it is read: the order of the stack does not change
    // when a control collapses onto its neighbour's top.
    std::vector<QPointer<QWidget>> stack_;
    QPointer<QWidget> client_;
    QPointer<QScrollBar> scrollBar_;
    bool aligning_ = false;
};

}  // namespace errlog::ui

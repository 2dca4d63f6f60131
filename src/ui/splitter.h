#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace errlog::ui {

// A splitter between top-aligned controls (`Splitter1`): a drag with the left button resizes
// the control directly above it, which never gets smaller than MinSize, and never so tall
// that the client-aligned control below is left less than MinSize. While the button is held
// an inverted bar shows where the splitter would land; the resize happens on release. A drag
// that ends at MinSize or less collapses the control to nothing; a click without a move
// applies the limits to the current height, so a collapsed control opens again at MinSize.
// Esc abandons a drag, and so does the cancel mode sent before a failure is shown.
class Splitter : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int MinSize READ minSize WRITE setMinSize)
public:
    explicit Splitter(QWidget* parent = nullptr);
    ~Splitter() override;

    int minSize() const { return minSize_; }
    void setMinSize(int size) { minSize_ = size; }

    bool dragging() const { return dragging_; }
    // The bar drawn while dragging; null otherwise.
    QWidget* dragBar() const;

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* controlAbove() const;
    // The height of the control being resized at which the client would be MinSize high.
    int heightLeavingClientMinSize() const;
    // The height within the limits: at least MinSize, at most what leaves the client MinSize.
    int limitedHeight(int height) const;
    // Shows the bar where the splitter lands when the control is this high.
    void moveBar(int controlHeight);
    void endDrag();

    int minSize_ = 30;
    bool dragging_ = false;
    QPointer<QWidget> control_;  // being resized
    int startHeight_ = 0;
    int maxHeight_ = 0;
    int pressY_ = 0;
    int newHeight_ = 0;
    bool moved_ = false;
    QPointer<QLabel> bar_;
    QImage inverted_;
};

}  // namespace errlog::ui

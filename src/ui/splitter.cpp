#include "ui/splitter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <algorithm>

#include "ui/cancel_mode.h"

namespace errlog::ui {

namespace {

bool alignedAs(const QWidget& w, const char* align) {
    return w.property("Align").toString() == QLatin1String(align);
}

}  // namespace

Splitter::Splitter(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::SplitVCursor);
}

Splitter::~Splitter() {
    endDrag();
}

QWidget* Splitter::dragBar() const {
    return bar_;
}

QWidget* Splitter::controlAbove() const {
    if (!parentWidget()) return nullptr;
    // Of the controls that end where the splitter starts, the lowest: a collapsed control sits
    // between its upper neighbour and the splitter.
    QWidget* above = nullptr;
    for (QObject* child : parentWidget()->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && w != this && !w->isWindow() && !w->isHidden() && alignedAs(*w, "alTop") &&
            w->y() + w->height() == y() && (!above || w->y() > above->y()))
            above = w;
    }
    return above;
}

int Splitter::heightLeavingClientMinSize() const {
    // From the window's height rather than the client's own: on a window too short for the
    // stack the client has no height left, and the stack scrolls.
    int height = parentWidget()->height() - minSize_;
    for (QObject* child : parentWidget()->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && w != control_ && !w->isWindow() && !w->isHidden() && alignedAs(*w, "alTop"))
            height -= w->height();
    }
    return height;
}

int Splitter::limitedHeight(int height) const {
    return std::max(std::min(height, maxHeight_), minSize_);
}

void Splitter::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || dragging()) return;
    control_ = controlAbove();
    if (!control_) return;
    startHeight_ = control_->height();
    maxHeight_ = heightLeavingClientMinSize();
    pressY_ = event->globalPosition().toPoint().y();
    moved_ = false;
    newHeight_ = limitedHeight(startHeight_);
    dragging_ = true;

    // The bar shows the window inverted: taken once, as nothing moves during the drag.
    inverted_ = parentWidget()->grab().toImage();
    inverted_.invertPixels();
    bar_ = new QLabel(parentWidget());
    bar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    bar_->setFocusPolicy(Qt::NoFocus);
    moveBar(newHeight_);
    bar_->show();
    bar_->raise();
    qApp->installEventFilter(this);
}

void Splitter::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging() || !control_) return;
    moved_ = true;
    newHeight_ = limitedHeight(startHeight_ + event->globalPosition().toPoint().y() - pressY_);
    moveBar(newHeight_ <= minSize_ ? 0 : newHeight_);
}

void Splitter::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !dragging()) return;
    QPointer<QWidget> control = control_;
    const int height = moved_ && newHeight_ <= minSize_ ? 0 : newHeight_;
    endDrag();
    if (!control) return;
    control->resize(control->width(), height);
    QEvent relayout(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(parentWidget(), &relayout);
}

bool Splitter::event(QEvent* event) {
    // A failure about to be shown ends the drag as Esc would; the release may never come.
    if (event->type() == cancelModeEventType()) {
        endDrag();
        return true;
    }
    return QWidget::event(event);
}

bool Splitter::eventFilter(QObject*, QEvent* event) {
    // The key goes on to the focused control all the same.
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        endDrag();
    return false;
}

void Splitter::moveBar(int controlHeight) {
    const QRect place(x(), control_->y() + controlHeight, width(), height());
    const qreal ratio = inverted_.devicePixelRatio();
    const QRect source(place.topLeft() * ratio, place.size() * ratio);
    QPixmap pixels = QPixmap::fromImage(inverted_.copy(source));
    pixels.setDevicePixelRatio(ratio);
    bar_->setGeometry(place);
    bar_->setPixmap(pixels);
}

void Splitter::endDrag() {
    if (!dragging_) return;
    dragging_ = false;
    qApp->removeEventFilter(this);
    delete bar_.data();
    control_ = nullptr;
    inverted_ = QImage();
}

}  // namespace errlog::ui

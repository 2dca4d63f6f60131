/*
 * Lays out a window the way the form designer does. loaded reads the design metrics stored as
 * properties and rescales the font. When the line height changed, it also rescales every control's
 * edges. It then sizes labels and line edits to their font and records the top-aligned stack and
 * the client child. realign places the stack from the top and the client below it, adding a
 * vertical scroll bar of the window's own when the stack is taller than the window. Resizes,
 * layout requests and scroll-bar moves all call realign again, and aligning_ blocks re-entry.
 */
#include "ui/form.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <vector>

namespace errlog::ui {

namespace {

// Rounded as the designer's scaling rounds: halves away from zero.
int mulDiv(int value, int multiplier, int divisor) {
    // For example, mulDiv(13, 120, 96) is 16.25 and gives 16, while mulDiv(5, 3, 2) is 7.5 and
    // gives 8.
    return static_cast<int>(std::lround(static_cast<double>(value) * multiplier / divisor));
}

QString alignOf(const QWidget& w) {
    return w.property("Align").toString();
}

// Panels hold controls of the description; other widgets' children are their own business.
bool holdsControls(const QWidget& w) {
    const QMetaObject* type = w.metaObject();
    // The exact type is compared, so subclasses such as labels or line edits are not descended
    // into.
    return type == &QFrame::staticMetaObject || type == &QWidget::staticMetaObject;
}

template <typename F>
void forEachControl(QWidget& parent, QScrollBar* skip, F&& action) {
    for (QObject* child : parent.children()) {
        auto* w = qobject_cast<QWidget*>(child);
        // Top-level children and the window's own scroll bar are left out of scaling, sizing and
        // the stack.
        if (w && !w->isWindow() && w != skip) action(*w);
    }
}

}  // namespace

Form::Form(QWidget* parent) : QWidget(parent) {
    // The designer's "MS Sans Serif" is not found here. DejaVu Sans Condensed has the same
    // line height at the same pixel size (13 at 11) and about the same width.
    static const bool substituted = [] {
        QFont::insertSubstitutions(
            QStringLiteral("MS Sans Serif"),
            {QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
        return true;
    }();
    Q_UNUSED(substituted);
    // A control that takes the focus while scrolled away is brought into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (!now || !scrollBar_ || scrollBar_->isHidden() || !isAncestorOf(now)) return;
        const int top = now->mapTo(this, QPoint(0, 0)).y();
        // A negative top means the control lies above the visible area; adding top to the value
        // brings its top edge to 0.
        if (top < 0)
            scrollBar_->setValue(scrollBar_->value() + top);
        else if (top + now->height() > height())
            scrollBar_->setValue(scrollBar_->value() +
                                 std::min(top, top + now->height() - height()));
    });
}

int Form::screenPixelsPerInch() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Falls back to 96 when there is no primary screen.
    return screen ? qRound(screen->logicalDotsPerInchY()) : 96;
}

int Form::designValue(const char* name, int fallback) const {
    const QVariant v = property(name);
    return v.isValid() ? v.toInt() : fallback;
}

int Form::textHeight() const {
    return QFontMetrics(font()).height();
}

int Form::scrollPosition() const {
    return scrollBar_ && !scrollBar_->isHidden() ? scrollBar_->value() : 0;
}

void Form::loaded(int pixelsPerInch) {
    move(designValue("Left", x()), designValue("Top", y()));

    const int designPixelsPerInch = designValue("PixelsPerInch", 96);
    const int designTextHeight = designValue("TextHeight", 0);
    // Scaling applies only when a positive screen density differs from the design density.
    const bool rescale = pixelsPerInch > 0 && pixelsPerInch != designPixelsPerInch;
    // For example, FontHeight -11 designed at 96 and shown at 120 gives pixel size mulDiv(11, 120,
    // 96) = 14.
    if (const int fontHeight = std::abs(designValue("FontHeight", 0)); fontHeight > 0) {
        QFont f = font();
        f.setPixelSize(rescale ? mulDiv(fontHeight, pixelsPerInch, designPixelsPerInch)
                               : fontHeight);
        setFont(f);
    }
    // Positions follow the font rather than the screen, so that text still fits its place.
    if (rescale && designTextHeight > 0 && textHeight() != designTextHeight)
        scaleControls(*this, textHeight(), designTextHeight);
    autoSizeControls(*this);
    findAlignedControls();
    realign();
}

void Form::findAlignedControls() {
    stack_.clear();
    forEachControl(*this, scrollBar_, [&](QWidget& w) {
        const QString align = alignOf(w);
        if (align == QLatin1String("alTop"))
            stack_.emplace_back(&w);
        else if (align == QLatin1String("alClient"))
            client_ = &w;
    });
    // The stable sort keeps description order for controls that share a y.
    std::stable_sort(stack_.begin(), stack_.end(),
                     [](const auto& a, const auto& b) { return a->y() < b->y(); });
}

void Form::scaleControls(QWidget& parent, int multiplier, int divisor) {
    forEachControl(parent, scrollBar_, [&](QWidget& w) {
        // Edges, not sizes, are scaled, so that controls that touch keep touching.
        const QRect g = w.geometry();
        const int left = mulDiv(g.x(), multiplier, divisor);
        const int top = mulDiv(g.y(), multiplier, divisor);
        const int right = mulDiv(g.x() + g.width(), multiplier, divisor);
        const int bottom = mulDiv(g.y() + g.height(), multiplier, divisor);
        // For example, at 16/13 a control at x 10 of width 5 gets left 12 and right 18, and a
        // neighbour starting at 15 also gets left 18, so the two still touch.
        w.setGeometry(left, top, right - left, bottom - top);
        if (holdsControls(w)) scaleControls(w, multiplier, divisor);
    });
}

void Form::autoSizeControls(QWidget& parent) {
    forEachControl(parent, scrollBar_, [&](QWidget& w) {
        const QFontMetrics metrics = w.fontMetrics();
        const QRect g = w.geometry();
        if (auto* label = qobject_cast<QLabel*>(&w)) {
            // A right-aligned label grows to the left: its right edge is where it belongs.
            const int width = metrics.horizontalAdvance(label->text());
            const int left =
                label->alignment() & Qt::AlignRight ? g.x() + g.width() - width : g.x();
            label->setGeometry(left, g.y(), width, metrics.height());
        } else if (qobject_cast<QLineEdit*>(&w)) {
            // A line of text plus the 3-D border and its margins: 21 with a 13-pixel line.
            w.setGeometry(g.x(), g.y(), g.width(), metrics.height() + 8);
        } else if (holdsControls(w)) {
            autoSizeControls(w);
        }
    });
}

QScrollBar& Form::scrollBar() {
    if (!scrollBar_) {
        scrollBar_ = new QScrollBar(Qt::Vertical, this);
        scrollBar_->setFocusPolicy(Qt::NoFocus);
        // Each scroll step lays the stack out again at the new offset.
        connect(scrollBar_, &QScrollBar::valueChanged, this, &Form::realign);
    }
    return *scrollBar_;
}

void Form::realign() {
    // With no alTop child nothing is laid out, not even the client.
    if (aligning_ || stack_.empty()) return;
    aligning_ = true;

    int stackHeight = 0;
    for (const auto& w : stack_)
        if (w && !w->isHidden()) stackHeight += w->height();

    int width = this->width();
    int offset = 0;
    if (height() < stackHeight) {
        QScrollBar& bar = scrollBar();
        const int barWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &bar);
        // The range is the overflow: for example, a 500-pixel stack in a 300-pixel window gives 0
        // to 200, with a page of 300.
        bar.setRange(0, stackHeight - height());
        bar.setPageStep(height());
        bar.setSingleStep(8);
        bar.setGeometry(width - barWidth, 0, barWidth, height());
        bar.show();
        bar.raise();
        width -= barWidth;
        offset = bar.value();
    } else if (scrollBar_) {
        scrollBar_->hide();
        // Resetting to 0 means a later overflow starts unscrolled; the valueChanged call to
        // realign returns at once because aligning_ is set.
        scrollBar_->setValue(0);
    }

    int top = -offset;
    for (const auto& w : stack_) {
        if (!w || w->isHidden()) continue;
        w->setGeometry(0, top, width, w->height());
        top += w->height();
    }
    if (client_ && !client_->isHidden())
        client_->setGeometry(0, top, width, std::max(0, height() - stackHeight));
    aligning_ = false;
}

bool Form::event(QEvent* event) {
    // A layout request, for example when a child's size changes, lays the stack out again before
    // the base class handles the event.
    if (event->type() == QEvent::LayoutRequest) realign();
    return QWidget::event(event);
}

void Form::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    realign();
}

}  // namespace errlog::ui

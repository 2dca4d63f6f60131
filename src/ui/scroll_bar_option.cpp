#include "ui/scroll_bar_option.h"

namespace errlog::ui {

QStyleOptionSlider scrollBarOption(const QScrollBar& bar, Qt::KeyboardModifiers modifiers) {
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.subControls = QStyle::SC_None;
    option.activeSubControls = QStyle::SC_None;
    option.orientation = bar.orientation();
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.sliderPosition = bar.sliderPosition();
    option.sliderValue = bar.value();
    option.singleStep = bar.singleStep();
    option.pageStep = bar.pageStep();
    option.upsideDown = bar.invertedAppearance();
    if (bar.orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
    option.keyboardModifiers = modifiers;
    return option;
}

}  // namespace errlog::ui

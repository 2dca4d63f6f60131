#pragma once

#include <QScrollBar>
#include <QStyleOptionSlider>

namespace errlog::ui {

// A scroll bar's state as its style sees it, for asking the style where its parts lie
// (QScrollBar keeps its own version protected).
QStyleOptionSlider scrollBarOption(const QScrollBar& bar,
                                   Qt::KeyboardModifiers modifiers = Qt::NoModifier);

}  // namespace errlog::ui

#pragma once

#include <QEvent>

namespace errlog::ui {

// Before a failure is shown, a mouse drag or button press in progress is cancelled: the
// release that would end it may never come, or come to a box that has taken the input.
// Widgets that follow a drag (the splitter, the grid) abandon it on this event as Esc
// would, without the key's other effects.
QEvent::Type cancelModeEventType();

// Lifts every pressed button without a click and sends the event to every widget.
void cancelMode();

}  // namespace errlog::ui

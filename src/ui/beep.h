#pragma once

#include <functional>

namespace errlog::ui {

// The refusal sound of a typed character. Tests count beeps through the handler.
void beep();
// An empty handler restores the desktop's beep.
void setBeepHandler(std::function<void()> handler);

}  // namespace errlog::ui

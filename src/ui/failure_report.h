#pragma once

#include <exception>
#include <functional>

namespace errlog::ui {

// A failure that no event carries to the application, such as one of the window's create
// handler, is handed here; the application installs its failure display.
using FailureHandler = std::function<void(std::exception_ptr)>;

void setFailureHandler(FailureHandler handler);
// Without a handler the failure is thrown on.
void reportFailure(std::exception_ptr failure);

}  // namespace errlog::ui

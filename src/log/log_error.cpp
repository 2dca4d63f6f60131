#include "log/log_error.h"

#include <cstdio>

namespace errlog::log {

ComponentError::ComponentError(const std::string& component, const std::string& text)
    : LogError(component.empty() ? text : component + ": " + text),
      component_(component),
      text_(text) {}

namespace {
std::string engineStartMessage(std::uint16_t code) {
    char buf[120];
    std::snprintf(buf, sizeof buf,
                  "An error occurred while attempting to initialize the Borland Database Engine "
                  "(error $%.4X)",
                  static_cast<unsigned>(code));
    return buf;
}
}  // namespace

EngineStartError::EngineStartError(std::uint16_t code)
    : LogError(engineStartMessage(code)), code_(code) {}

}  // namespace errlog::log

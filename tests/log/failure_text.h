#pragma once

#include <exception>
#include <string>

namespace errlog::testing {

// The message of the E that action throws, or "(no failure)".
template <typename E = std::exception, typename F>
std::string failure(F&& action) {
    try {
        action();
    } catch (const E& e) {
        return e.what();
    }
    return "(no failure)";
}

}  // namespace errlog::testing

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <typeinfo>

namespace errlog::app {

// Where a failure was thrown: the module's file path and the address as an offset into it.
struct ThrowSite {
    std::string modulePath;
    std::uintptr_t offset = 0;
    // Thrown by the executable itself.
    bool inExecutable = false;
};

// Where a failure that still exists was thrown. By the time it is caught the code address
// is gone, so every throw of the process is noted as it starts, for as long as its object
// lives. object is the thrown object (its most derived address) when known; otherwise the
// newest throw of the type counts. Nothing for a failure that was made without a throw.
std::optional<ThrowSite> throwSiteOf(const void* object, const std::type_info* type);

}  // namespace errlog::app

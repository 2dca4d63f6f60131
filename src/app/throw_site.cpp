#include "app/throw_site.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace errlog::app {

namespace {

using Destroy = void (*)(void*);
using CxaThrow = void (*)(void*, std::type_info*, Destroy);

// A thrown object that still exists. The record goes with the object: it is found by the
// object's address, and an address used again later cannot find a stale record.
struct Throw {
    const void* object = nullptr;
    const std::type_info* type = nullptr;
    const void* address = nullptr;
    Destroy destroy = nullptr;
    std::uint64_t sequence = 0;
};

// Exceptions may be destroyed on another thread than the one that threw them.
std::mutex throwsMutex;
std::array<Throw, 32> liveThrows;
std::uint64_t throwCount = 0;

CxaThrow nextCxaThrow() {
    static const auto next = reinterpret_cast<CxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
    return next;
}

void destroyRecorded(void* object) {
    Destroy destroy = nullptr;
    {
        std::lock_guard lock(throwsMutex);
        for (Throw& t : liveThrows) {
            if (t.object != object) continue;
            destroy = t.destroy;
            t = {};
            break;
        }
    }
    if (destroy) destroy(object);
}

// Returns the destructor to pass on: the one that also drops the record, when there was
// room for one. With every place taken, the throw goes unrecorded.
Destroy recordThrow(void* object, std::type_info* type, const void* address, Destroy destroy) {
    std::lock_guard lock(throwsMutex);
    for (Throw& t : liveThrows) {
        if (t.object) continue;
        t = {object, type, address, destroy, ++throwCount};
        return destroyRecorded;
    }
    return destroy;
}

}  // namespace

std::optional<ThrowSite> throwSiteOf(const void* object, const std::type_info* type) {
    const void* address = nullptr;
    {
        std::lock_guard lock(throwsMutex);
        std::uint64_t newest = 0;
        for (const Throw& t : liveThrows) {
            if (!t.object) continue;
            const bool matches = object ? t.object == object : type && t.type && *t.type == *type;
            if (matches && t.sequence > newest) newest = t.sequence, address = t.address;
        }
    }
    if (!address) return std::nullopt;
    Dl_info module;
    if (!dladdr(address, &module) || !module.dli_fbase) return std::nullopt;
    Dl_info executable;
    const bool own = dladdr(reinterpret_cast<const void*>(&throwSiteOf), &executable) &&
                     executable.dli_fbase == module.dli_fbase;
    return ThrowSite{module.dli_fname ? module.dli_fname : "",
                     reinterpret_cast<std::uintptr_t>(address) -
                         reinterpret_cast<std::uintptr_t>(module.dli_fbase),
                     own};
}

}  // namespace errlog::app

// Every throw expression calls the C++ runtime's __cxa_throw. The executable's definition
// comes first in the dynamic symbol lookup, so the throws of the shared libraries pass here
// as well; it notes the caller and hands on to the next definition: the runtime's, or under
// AddressSanitizer the sanitizer's, which hands on to the runtime's.
namespace __cxxabiv1 {
extern "C" __attribute__((noinline)) void __cxa_throw(void* object, std::type_info* type,
                                                      void (*destroy)(void*)) {
    const auto next = errlog::app::nextCxaThrow();
    if (!next) std::abort();
    next(object, type,
         errlog::app::recordThrow(object, type, __builtin_return_address(0), destroy));
    __builtin_unreachable();
}
}  // namespace __cxxabiv1

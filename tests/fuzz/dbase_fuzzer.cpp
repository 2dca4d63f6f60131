// libFuzzer entry: one input is a packed dBASE table (see fuzz_open_dbase.h).
#include <cstddef>
#include <cstdint>

#include "fuzz_open_dbase.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    errlog::fuzz::fuzzOpenDbase(std::span<const std::uint8_t>(data, size));
    return 0;
}

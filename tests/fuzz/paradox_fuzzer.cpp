// libFuzzer entry: one input is a packed Paradox table (see fuzz_open_table.h).
#include <cstddef>
#include <cstdint>

#include "fuzz_open_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    errlog::fuzz::fuzzOpenTable(std::span<const std::uint8_t>(data, size));
    return 0;
}

// libFuzzer entry: one input is a text table's schema, a NUL byte and its text (see
// fuzz_text_table.h).
#include <cstddef>
#include <cstdint>

#include "fuzz_text_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    errlog::fuzz::fuzzTextTable(std::span<const std::uint8_t>(data, size));
    return 0;
}

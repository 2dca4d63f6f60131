#pragma once

#include <cstdint>
#include <span>

namespace errlog::fuzz {

// A fuzz input for text tables is a schema, a NUL byte and the table's text (all schema
// when there is no NUL). The schema is parsed; when it holds, every line is found and read,
// each row read is written as a line again, and that line must read back without error;
// then the table, written to files, is checked and rebuilt into a new one.
// Engine errors are the expected answer to a damaged schema or line and are swallowed;
// anything else propagates, and a written line that does not read back aborts.
void fuzzTextTable(std::span<const std::uint8_t> input);

}  // namespace errlog::fuzz

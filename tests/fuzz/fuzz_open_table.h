#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace errlog::fuzz {

// One file of a table in a fuzz input.
struct TablePart {
    std::string extension;  // "DB", "MB", "PX", "VAL", in the letter case to write
    std::vector<std::uint8_t> bytes;
};

// A fuzz input is a row of parts, each a tag byte, a 32-bit little-endian length and that
// many bytes (cut short at the end of the input). The tag's low two bits choose .DB, .MB,
// .PX or .VAL, bit 2 asks for the extension in lower case; a later part of the same kind
// replaces an earlier one.
std::vector<TablePart> unpackTable(std::span<const std::uint8_t> input);
std::vector<std::uint8_t> packTable(const std::vector<TablePart>& parts);

// Writes the parts into a fresh folder under /dev/shm (the system's temporary folder when
// there is none), opens the table with the Paradox driver read-only, asks for its info and reads
// every row, checks it and rebuilds it into a new table, opens it read-write and reads it again,
// and removes the folder. Engine errors are the expected
// answer to a damaged table and are swallowed; anything else propagates.
void fuzzOpenTable(std::span<const std::uint8_t> input);

// The table sets among the fixtures, packed as fuzz inputs: one per .DB (with the .MB, .PX and
// .VAL of the same name) and the .PX/.VAL files without their .DB.
std::vector<std::vector<std::uint8_t>> fixtureInputs(const std::filesystem::path& fixtures);

}  // namespace errlog::fuzz

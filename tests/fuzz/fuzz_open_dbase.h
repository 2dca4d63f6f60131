#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace errlog::fuzz {

// A dBASE fuzz input: a 32-bit little-endian length, that many bytes of .DBF (cut short at
// the end of the input), and the rest as the memo file, written both as .DBT and as .FPT so
// that the table's version byte picks one.
std::vector<std::uint8_t> packDbase(std::span<const std::uint8_t> dbf,
                                    std::span<const std::uint8_t> memo);

// Writes the table into a fresh folder under /dev/shm (the system's temporary folder when
// there is none), opens it with the dBASE driver read-only, reads its info and every row,
// checks it and rebuilds it into a new table, then opens it read-write, appends a blank row
// and reads it back, and removes the folder.
// Engine errors are the expected answer to a damaged table and are swallowed.
void fuzzOpenDbase(std::span<const std::uint8_t> input);

// The dBASE fixture tables with their memo files, packed as fuzz inputs.
std::vector<std::vector<std::uint8_t>> dbaseFixtureInputs(const std::filesystem::path& fixtures);

}  // namespace errlog::fuzz

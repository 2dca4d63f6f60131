#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/value.h"

namespace errlog::cli::test {

// A small Paradox table with a field of every kind copy maps to a column type, rows with
// blanks, awkward text, two identical rows, and the text each value should read back as from a
// database through the select list below.
struct KindsTable {
    std::vector<engine::Row> rows;
    std::vector<std::vector<std::string>> expected;  // "NULL" for blank
};
KindsTable writeKindsTable(const std::filesystem::path& dataFile);

// One expression a field for reading back as text that compares with KindsTable::expected
// (doubles as 17 significant digits, binary as upper-case hex), in SQLite or PostgreSQL.
std::string kindsSelectList(bool postgres);

// Rows of a database shell's output with fields separated by 0x1F and rows by 0x1E.
std::vector<std::vector<std::string>> splitRows(const std::string& text);

// Compares what a database gave back with what the table holds, in any order: numbers by
// value, everything else by text.
void expectSameRows(std::vector<std::vector<std::string>> got,
                    std::vector<std::vector<std::string>> expected);

}  // namespace errlog::cli::test

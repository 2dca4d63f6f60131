#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "cli/row_writer.h"
#include "engine/driver.h"

namespace errlog::cli {

struct DumpOutcome {
    bool sound = true;     // no value was impossible
    bool complete = true;  // not cut short by a closed output or the user
};

// Writes rows [0, rows) of a table with writer, whole and in order, handing the text to
// write a few hundred KiB at a time; write returns false once the output takes no more, and
// the dump stops there, as it does when the user interrupts. Each impossible value is
// written blank and named on err. readers are handles of the same table, each in a
// snapshot that holds the rows: with more than one, each reads and writes a chunk of rows
// in turn on a thread of its own, so the cores share the work. Rethrows what a reader
// throws, after the rows before it are written.
DumpOutcome dumpRows(std::span<engine::Table* const> readers, std::uint32_t rows,
                     const RowWriter& writer, const std::vector<engine::FieldDef>& fields,
                     const std::function<bool(std::string_view)>& write, std::ostream& err);

}  // namespace errlog::cli

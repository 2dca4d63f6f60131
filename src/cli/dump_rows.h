#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "cli/row_writer.h"
#include "engine/driver.h"
#include "engine/session.h"

namespace errlog::cli {

// A handle of its own on a table, in a snapshot for as long as it lives.
struct DumpReader {
    explicit DumpReader(std::unique_ptr<engine::Table> opened)
        : table(std::move(opened)), still(*table) {}
    std::unique_ptr<engine::Table> table;
    engine::TableSnapshot still;
};

// A second handle on the table `first` (opened in session, in a snapshot) that holds its
// first `rows` rows; none when it cannot be opened at once (a driver whose snapshot keeps
// other handles out, or a writer waiting for first's snapshot, whom a second handle would
// queue behind until one of them gave up). first's snapshot keeps this engine's writers out
// until the dump ends, so both read the same rows; the logging applications, which take
// none of its locks, only ever add rows after them.
std::unique_ptr<DumpReader> openSecondReader(engine::Session& session, engine::Table& first,
                                             std::uint32_t rows);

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

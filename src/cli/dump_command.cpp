#include <unistd.h>

#include <iostream>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/open_table.h"
#include "cli/row_writer.h"
#include "cli/value_format.h"
#include "engine/engine_error.h"
#include "engine/printable_text.h"

namespace errlog::cli {

namespace {

// The process's standard output, and a terminal: someone reads it there.
bool isTerminal(const std::ostream& out) {
    return &out == &std::cout && ::isatty(STDOUT_FILENO) == 1;
}

// Names each impossible value of a row (counted from 1, as set and delete count) on err;
// false when there was one.
bool reportImpossible(const engine::Row& row, std::uint32_t rowNumber,
                      const std::vector<engine::FieldDef>& fields, std::ostream& err) {
    bool sound = true;
    for (std::size_t i = 0; i < row.size() && i < fields.size(); ++i) {
        if (!engine::isImpossible(row[i])) continue;
        err << "errlog: row " << rowNumber << ", field " << engine::printableText(fields[i].name)
            << ": " << engine::errorText(engine::code::CorruptDateTime) << "\n";
        sound = false;
    }
    return sound;
}

}  // namespace

int runDump(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const PasswordPrompt& askPassword) {
    const CommandLine line(
        args, {{"--format", true}, {"--driver", true}, {"--password", true}, {"--codepage", true},
               {"--wait", true}});
    if (line.help()) {
        out << helpOf("dump");
        return 0;
    }
    if (line.positional().size() != 1) throw UsageError("dump needs exactly one TABLE");
    const auto format = line.value("--format").value_or("csv");
    auto writer = makeRowWriter(format, out, isTerminal(out));
    if (!writer) throw UsageError("unknown format '" + format + "' (csv or json)");

    engine::Session session;
    auto table = openTable(session, line, engine::OpenMode::ReadOnly, askPassword);
    const auto& fields = table->info().structure.fields;
    writer->begin(fields);
    int status = 0;
    // The rows of one moment: changes made meanwhile through this engine wait for the end.
    const engine::TableSnapshot still(*table);
    const auto rows = table->rowCount();
    engine::Row row;
    // A closed output ends the dump at once: reading on would be of use to no one.
    for (std::uint32_t i = 0; i < rows && writer->ok() && !interrupted(); ++i) {
        table->readRow(i, row);
        if (!reportImpossible(row, i + 1, fields, err)) status = 1;
        writer->row(row);
    }
    // Even a stopped dump ends well-formed; the exit code tells it was cut short.
    writer->end();
    return status;
}

}  // namespace errlog::cli

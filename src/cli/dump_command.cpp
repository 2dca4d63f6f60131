#include <unistd.h>

#include <iostream>
#include <thread>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/dump_rows.h"
#include "cli/open_table.h"
#include "cli/row_writer.h"
#include "engine/engine_error.h"

namespace errlog::cli {

namespace {

// The process's standard output, and a terminal: someone reads it there.
bool isTerminal(const std::ostream& out) {
    return &out == &std::cout && ::isatty(STDOUT_FILENO) == 1;
}

// Tables this long are read by a second handle beside the first, on a core of its own.
constexpr std::uint32_t kRowsForSecondReader = 16384;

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
    if (!isRowFormat(format)) throw UsageError("unknown format '" + format + "' (csv or json)");

    engine::Session session;
    auto table = openTable(session, line, engine::OpenMode::ReadOnly, askPassword);
    const auto& fields = table->info().structure.fields;
    const auto writer = makeRowWriter(format, fields, isTerminal(out));
    // The rows of one moment: changes made meanwhile through this engine wait for the end.
    const engine::TableSnapshot still(*table);
    const auto rows = table->rowCount();
    const auto second = rows >= kRowsForSecondReader && std::thread::hardware_concurrency() > 1
                            ? openSecondReader(session, *table, rows)
                            : nullptr;
    std::vector<engine::Table*> readers{table.get()};
    if (second) readers.push_back(second->table.get());

    bool outputOpen = true;
    const auto write = [&](std::string_view text) {
        // A closed output ends the dump at once: reading on would be of use to no one.
        if (outputOpen && !text.empty()) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            outputOpen = static_cast<bool>(out);
        }
        return outputOpen;
    };
    return dumpRows(readers, rows, *writer, fields, write, err).sound ? 0 : 1;
}

}  // namespace errlog::cli

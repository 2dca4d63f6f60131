#include <unistd.h>

#include <climits>
#include <filesystem>
#include <unordered_map>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/copy_destination.h"
#include "cli/copy_progress.h"
#include "cli/interrupt.h"
#include "cli/open_table.h"
#include "cli/read_ahead.h"
#include "cli/row_identity.h"

namespace errlog::cli {

namespace {

std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
    return name;
}

struct CopyCount {
    std::uint64_t added = 0;
    bool done = false;  // false when interrupted, with nothing committed
};

// Adds the source's rows the destination does not hold yet. Rows are told apart by their
// values alone, and each is counted: a row that occurs three times in the source is there three
// times. When the destination's checkpoint still describes the start of the source, only the
// rows after it are new; otherwise every row there is compared.
CopyCount copyNewRows(engine::Table& source, CopyDestination& destination, CopyProgress& progress) {
    const std::uint64_t rows = source.rowCount();
    RowIdentity identity;
    engine::Row row;
    std::uint64_t chained = RowIdentity::kNoRows;
    std::uint64_t start = 0;
    if (const auto checkpoint = destination.checkpoint();
        checkpoint && checkpoint->sourceRows <= rows) {
        for (std::uint64_t i = 0; i < checkpoint->sourceRows && !interrupted(); ++i) {
            source.readRow(static_cast<std::uint32_t>(i), row);
            chained = RowIdentity::chain(chained, identity.of(row));
            progress.show(i + 1, rows);
        }
        if (chained == checkpoint->sourceIdentity)
            start = checkpoint->sourceRows;
        else
            chained = RowIdentity::kNoRows;  // the source was written anew
    }
    std::unordered_map<std::uint64_t, std::uint32_t> there;
    if (start == 0) destination.forEachRow([&](const engine::Row& r) { ++there[identity.of(r)]; });

    // Where the destination gains by it, the source is read and its rows told apart on a
    // thread of their own while this one writes the new rows.
    ReadAhead ahead(
        [&](ReadAhead& handOver) {
            for (std::uint64_t i = start; i < rows && !interrupted() && !handOver.stopped(); ++i) {
                source.readRow(static_cast<std::uint32_t>(i), row);
                const auto id = identity.of(row);
                chained = RowIdentity::chain(chained, id);
                if (const auto it = there.find(id); it != there.end() && it->second > 0)
                    --it->second;
                else
                    handOver.push(row);
                progress.show(i + 1, rows);
            }
        },
        destination.readsAhead());
    CopyCount count;
    ahead.drain([&](engine::Row& newRow) {
        destination.add(newRow);
        ++count.added;
    });
    if (interrupted()) return count;
    destination.commit({rows, chained});
    count.done = true;
    return count;
}

}  // namespace

int runCopy(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const PasswordPrompt& askPassword) {
    const CommandLine line(args, {{"--table", true},
                                  {"--source-name", true},
                                  {"--driver", true},
                                  {"--password", true},
                                  {"--codepage", true},
                                  {"--wait", true}});
    if (line.help()) {
        out << helpOf("copy");
        return 0;
    }
    if (line.positional().size() != 2) throw UsageError("copy needs a SOURCE and a DESTINATION");
    if (line.value("--table") && line.value("--table")->empty())
        throw UsageError("--table needs a name");

    engine::Session session;
    auto source = openTable(session, line, engine::OpenMode::ReadOnly, askPassword);
    const auto& info = source->info();
    const auto table = line.value("--table").value_or(info.dataFile.stem().string());
    const auto sourceName =
        line.value("--source-name")
            .value_or(hostName() + ":" + std::filesystem::absolute(info.dataFile).string());
    auto destination = makeCopyDestination(line.positional()[1], table, session);
    destination->open(info, sourceName);

    // The rows of one moment: rows the logging applications append meanwhile wait for the end
    // and come with the next run.
    const engine::TableSnapshot still(*source);
    CopyCount count;
    {
        CopyProgress progress(err);
        count = copyNewRows(*source, *destination, progress);
    }
    if (count.done)
        out << count.added << " new rows of " << source->rowCount() << " copied to "
            << destination->name() << "\n";
    return 0;
}

}  // namespace errlog::cli

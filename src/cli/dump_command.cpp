#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/row_writer.h"
#include "engine/driver_type.h"
#include "engine/session.h"

namespace errlog::cli {

int runDump(const std::vector<std::string>& args, std::ostream& out) {
    const CommandLine line(args, {{"--format", true}, {"--driver", true}, {"--password", true}});
    if (line.help()) {
        out << helpOf("dump");
        return 0;
    }
    if (line.positional().size() != 1) throw UsageError("dump needs exactly one TABLE");
    const auto format = line.value("--format").value_or("csv");
    auto writer = makeRowWriter(format, out);
    if (!writer) throw UsageError("unknown format '" + format + "' (csv or json)");
    const auto& name = line.positional()[0];
    const auto driver =
        line.value("--driver").value_or(std::string(engine::driverTypeForName(name)));

    engine::Session session;
    if (auto password = line.value("--password")) session.registerPassword(*password);
    auto table = session.openTable(name, driver, engine::OpenMode::ReadOnly);
    writer->begin(table->info().structure.fields);
    const auto rows = table->rowCount();
    for (std::uint32_t i = 0; i < rows && !interrupted(); ++i) writer->row(table->row(i));
    // Even a stopped dump ends well-formed; the exit code tells it was cut short.
    writer->end();
    return 0;
}

}  // namespace errlog::cli

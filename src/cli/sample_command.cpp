#include <filesystem>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/sample_log.h"
#include "engine/driver_type.h"
#include "engine/session.h"
#include "engine/table_path.h"

namespace errlog::cli {

namespace {

constexpr const char* kDefaultTable = "c:\\BrindleError";

}  // namespace

int runSample(const std::vector<std::string>& args, std::ostream& out) {
    const CommandLine line(args, {{"--rows", true},
                                  {"--seed", true},
                                  {"--keyed", false},
                                  {"--level", true},
                                  {"--default", false}});
    if (line.help()) {
        out << helpOf("sample");
        return 0;
    }
    const bool toDefault = line.has("--default");
    if (toDefault ? !line.positional().empty() : line.positional().size() != 1)
        throw UsageError(toDefault ? "sample --default takes no TABLE"
                                   : "sample needs exactly one TABLE (or --default)");
    SampleOptions options;
    if (auto rows = line.value("--rows"))
        options.rows = static_cast<std::uint32_t>(parseNumber(*rows, 0xFFFFFFFFu, "--rows"));
    if (auto seed = line.value("--seed"))
        options.seed = parseNumber(*seed, ~std::uint64_t{0}, "--seed");
    options.keyed = line.has("--keyed");
    if (auto level = line.value("--level")) {
        options.level = static_cast<int>(parseNumber(*level, 7, "--level"));
        if (toDefault || engine::driverTypeForName(line.positional()[0]) != "DBASE")
            throw UsageError("--level is for dBASE tables (TABLE ending in .DBF)");
        if (options.level != 3 && options.level != 4 && options.level != 7)
            throw UsageError("--level " + *level +
                             " is not a dBASE level errlog writes: 3, 4 or 7");
    }

    engine::Session session;
    const std::string name = toDefault ? kDefaultTable : line.positional()[0];
    const auto driverType = engine::driverTypeForName(name);
    if (options.keyed && driverType == "ASCIIDRV")
        throw UsageError("--keyed: a text table has no key");
    // The dBASE writer leaves autoincrement fields alone, so a keyed dBASE log could not be
    // filled.
    if (options.keyed && driverType == "DBASE")
        throw UsageError("--keyed: keyed logs are a Paradox feature; a dBASE table has no key");
    if (const auto limit = sampleRowLimit(session, driverType, options.keyed); options.rows > limit)
        throw UsageError("--rows " + std::to_string(options.rows) +
                         " is more than a sample log can hold: at most " + std::to_string(limit) +
                         " rows fit a Paradox table of its records, with the largest blocks");
    if (toDefault) {
        const auto dataFile = session.dataFileFor(name, driverType);
        if (session.fileSystem().exists(dataFile)) {
            out << "A table is already there: " << dataFile.string() << " (left as it is)\n";
            return 0;
        }
    }
    // A Windows drive is always there; the folder standing for it may not be yet.
    if (const auto drive = engine::driveFolder(name); !drive.empty())
        std::filesystem::create_directories(drive);
    if (!writeSampleLog(session, name, options, [] { return interrupted(); })) return 0;
    out << "Wrote " << options.rows << " rows to " << session.dataFileFor(name, driverType).string()
        << "\n";
    return 0;
}

}  // namespace errlog::cli

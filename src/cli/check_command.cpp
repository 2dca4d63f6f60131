#include <ctime>
#include <ostream>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/open_table.h"
#include "cli/value_format.h"
#include "engine/driver_type.h"
#include "engine/engine_error.h"
#include "engine/printable_text.h"

namespace errlog::cli {

namespace {

std::string driverOf(const CommandLine& line, const std::string& name) {
    return line.value("--driver").value_or(std::string(engine::driverTypeForName(name)));
}

void printText(std::ostream& out, const std::vector<engine::TableProblem>& problems) {
    for (const auto& p : problems) {
        out << engine::printableText(p.file);
        if (!p.place.empty()) out << ", " << engine::printableText(p.place);
        out << ": " << engine::printableText(p.what) << "\n";
    }
}

// The date and time that names the damaged files kept by an in-place rebuild.
std::string stampNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

}  // namespace

int runCheck(const std::vector<std::string>& args, std::ostream& out,
             const PasswordPrompt& askPassword) {
    const CommandLine line(
        args, {{"--format", true}, {"--driver", true}, {"--password", true}, {"--codepage", true}});
    if (line.help()) {
        out << helpOf("check");
        return 0;
    }
    if (line.positional().size() != 1) throw UsageError("check takes one table");
    const std::string format = line.value("--format").value_or("text");
    if (format != "text" && format != "json")
        throw UsageError("--format must be text or json, not '" + format + "'");
    const std::string& name = line.positional()[0];
    engine::Session session;
    const auto driver = driverOf(line, name);
    const auto problems = withPassword(session, line, askPassword, [&] {
        auto& checker = session.checker(driver);
        return checker.check(session.checkRequest(name, driver));
    });
    if (format == "json") {
        out << "[";
        for (std::size_t i = 0; i < problems.size(); ++i) {
            const auto& p = problems[i];
            std::string object = i == 0 ? "\n  {\"file\": " : ",\n  {\"file\": ";
            appendJsonString(object, p.file);
            object += ", \"place\": ";
            appendJsonString(object, p.place);
            object += ", \"problem\": ";
            appendJsonString(object, p.what);
            out << object << "}";
        }
        out << (problems.empty() ? "]\n" : "\n]\n");
    } else if (problems.empty()) {
        out << "No problems found.\n";
    } else {
        printText(out, problems);
    }
    return problems.empty() ? 0 : 1;
}

int runRebuild(const std::vector<std::string>& args, std::ostream& out,
               const PasswordPrompt& askPassword) {
    const CommandLine line(
        args,
        {{"--in-place", false}, {"--driver", true}, {"--password", true}, {"--codepage", true}});
    if (line.help()) {
        out << helpOf("rebuild");
        return 0;
    }
    const bool inPlace = line.has("--in-place");
    if (line.positional().size() != (inPlace ? 1u : 2u))
        throw UsageError(inPlace ? "rebuild --in-place takes one table"
                                 : "rebuild takes the damaged table and a new one");
    const std::string& name = line.positional()[0];
    engine::Session session;
    const auto driver = driverOf(line, name);
    const auto report = withPassword(session, line, askPassword, [&] {
        auto& checker = session.checker(driver);
        const auto request = session.checkRequest(name, driver);
        if (inPlace) return checker.rebuildInPlace(request, stampNow());
        return checker.rebuild(request, session.dataFileFor(line.positional()[1], driver));
    });
    out << "Rebuilt " << engine::printableText(report.newDataFile.string()) << ": " << report.rows
        << (report.rows == 1 ? " row" : " rows");
    if (report.rowsOutsideChain > 0)
        out << " (" << report.rowsOutsideChain << " of them from blocks outside the chain)";
    if (report.blobs > 0)
        out << ", " << report.blobs << (report.blobs == 1 ? " memo or BLOB" : " memos and BLOBs")
            << " read from the damaged files";
    out << ".\n";
    for (const auto& difference : report.differences)
        out << "Note: " << engine::printableText(difference) << "\n";
    if (!report.notRecovered.empty()) {
        out << "Not recovered:\n";
        printText(out, report.notRecovered);
    }
    for (const auto& kept : report.keptFiles)
        out << "Kept the damaged file as " << engine::printableText(kept.string()) << "\n";
    return 0;
}

}  // namespace errlog::cli

#include "cli/open_table.h"

#include "engine/codepage.h"
#include "engine/driver_type.h"
#include "engine/engine_error.h"

namespace errlog::cli {

namespace {

// The table as the engine names it in its report, else as the user wrote it.
std::string tableOf(const engine::EngineError& error, const std::string& name) {
    for (const auto& entry : error.entries())
        if (entry.code == engine::code::ContextTable && !entry.context.empty())
            return entry.context;
    return name;
}

// The --codepage given, checked against the pages this system converts.
int codePageOption(const CommandLine& line) {
    const auto text = line.value("--codepage");
    if (!text) return 0;
    const auto number = static_cast<int>(parseNumber(*text, 65535, "--codepage"));
    if (number == 0 || engine::CodePage(number).number() != number)
        throw UsageError("--codepage " + *text + " is not a code page errlog can read");
    return number;
}

}  // namespace

void prepareSession(engine::Session& session, const CommandLine& line) {
    for (const auto& password : line.values("--password")) session.registerPassword(password);
    session.setCodePage(codePageOption(line));
    if (const auto wait = line.value("--wait"))
        session.setLockWait(std::chrono::seconds(parseNumber(*wait, kMaxWaitSeconds, "--wait")));
}

bool addAskedPassword(engine::Session& session, const engine::EngineError& error,
                      const std::string& name, const PasswordPrompt& askPassword) {
    if (error.code() != engine::code::InsufficientRights || !askPassword) return false;
    const auto password = askPassword(tableOf(error, name));
    if (!password || password->empty()) return false;
    session.registerPassword(*password);
    return true;
}

std::unique_ptr<engine::Table> openTable(engine::Session& session, const CommandLine& line,
                                         engine::OpenMode mode, const PasswordPrompt& askPassword) {
    const auto& name = line.positional().at(0);
    const auto driver =
        line.value("--driver").value_or(std::string(engine::driverTypeForName(name)));
    return withPassword(session, line, askPassword,
                        [&] { return session.openTable(name, driver, mode); });
}

}  // namespace errlog::cli

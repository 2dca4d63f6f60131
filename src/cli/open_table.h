#pragma once

#include <memory>

#include "cli/command_line.h"
#include "cli/password_prompt.h"
#include "engine/engine_error.h"
#include "engine/session.h"

namespace errlog::cli {

// The longest --wait accepted, in seconds.
inline constexpr std::uint64_t kMaxWaitSeconds = 3600;

// Opens the table the command line names (its first positional argument) with its --driver,
// its --codepage (UsageError for a page errlog cannot convert), its --wait (when the command
// takes one) and every --password given. When the table wants a password that none of them
// is, asks askPassword once and tries again with the answer; without an answer the engine's
// error stands.
// Registers the --password, --codepage and --wait the command line gives.
void prepareSession(engine::Session& session, const CommandLine& line);
// Asks for a password when error is the engine's refusal for the want of one; true when the
// answer was registered.
bool addAskedPassword(engine::Session& session, const engine::EngineError& error,
                      const std::string& name, const PasswordPrompt& askPassword);

// Sets the session up for the table the command line names, as openTable does, and runs act;
// when the table wants a password that none given is, asks askPassword once and runs act
// again with the answer.
template <typename Act>
auto withPassword(engine::Session& session, const CommandLine& line,
                  const PasswordPrompt& askPassword, Act&& act) {
    prepareSession(session, line);
    try {
        return act();
    } catch (const engine::EngineError& e) {
        if (!addAskedPassword(session, e, line.positional().at(0), askPassword)) throw;
    }
    return act();
}

std::unique_ptr<engine::Table> openTable(engine::Session& session, const CommandLine& line,
                                         engine::OpenMode mode, const PasswordPrompt& askPassword);

}  // namespace errlog::cli

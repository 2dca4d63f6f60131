#pragma once

#include <functional>
#include <optional>
#include <string>

namespace errlog::cli {

// Asks the user for the password of the table named; nullopt when nobody can be asked or
// nothing was entered. Commands get one so tests can answer without a terminal.
using PasswordPrompt = std::function<std::optional<std::string>(const std::string& table)>;

// Asks on standard error and reads the answer from standard input without echo, when
// standard input is a terminal; answers nullopt at once otherwise.
std::optional<std::string> askPasswordOnTerminal(const std::string& table);

}  // namespace errlog::cli

#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace errlog::cli {

// The subcommands. Each gets the arguments after its name and returns the exit code;
// UsageError and EngineError pass through to main.
int runInfo(const std::vector<std::string>& args, std::ostream& out);
int runDump(const std::vector<std::string>& args, std::ostream& out);
int runSample(const std::vector<std::string>& args, std::ostream& out);
int runAppend(const std::vector<std::string>& args, std::ostream& out);
int runSet(const std::vector<std::string>& args, std::ostream& out);
int runDelete(const std::vector<std::string>& args, std::ostream& out);

// The usage lines of a command ("" for the program as a whole).
std::string usageOf(const std::string& command);
// The usage lines followed by what the command does and its options.
std::string helpOf(const std::string& command);

}  // namespace errlog::cli

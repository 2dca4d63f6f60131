#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/password_prompt.h"

namespace errlog::cli {

// The whole program after its process set-up: runs the command args[0] names, writes its
// output to out and any failure to err, and returns the exit code (0 done, 1 engine error,
// 2 bad usage, 128+N stopped by signal N).
int runErrlog(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const PasswordPrompt& askPassword);

// The subcommands. Each gets the arguments after its name and returns the exit code;
// UsageError and EngineError pass through to runErrlog. Those that open a table ask
// askPassword when it wants a password that was not given.
int runInfo(const std::vector<std::string>& args, std::ostream& out,
            const PasswordPrompt& askPassword);
// Names values it could not show on err.
int runDump(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const PasswordPrompt& askPassword);
int runSample(const std::vector<std::string>& args, std::ostream& out);
int runAppend(const std::vector<std::string>& args, std::ostream& out,
              const PasswordPrompt& askPassword);
int runSet(const std::vector<std::string>& args, std::ostream& out,
           const PasswordPrompt& askPassword);
int runDelete(const std::vector<std::string>& args, std::ostream& out,
              const PasswordPrompt& askPassword);
// Names every problem of a table's files; 1 when there is one.
int runCheck(const std::vector<std::string>& args, std::ostream& out,
             const PasswordPrompt& askPassword);
// Writes a sound table with the rows of a damaged one, and says what it could not recover.
int runRebuild(const std::vector<std::string>& args, std::ostream& out,
               const PasswordPrompt& askPassword);
// Adds the rows of a table that a destination (table file, SQLite, PostgreSQL) lacks.
int runCopy(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            const PasswordPrompt& askPassword);

// The usage lines of a command ("" for the program as a whole).
std::string usageOf(const std::string& command);

// The usage lines followed by what the command does and its options.
std::string helpOf(const std::string& command);

}  // namespace errlog::cli

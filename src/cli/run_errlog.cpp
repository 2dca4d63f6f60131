#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "engine/engine_error.h"

namespace errlog::cli {

namespace {

int stopped(std::ostream& err) {
    err << "errlog: interrupted\n";
    return 128 + interruptSignal();
}

}  // namespace

int runErrlog(const std::vector<std::string>& all, std::ostream& out, std::ostream& err,
              const PasswordPrompt& askPassword) {
    const std::string command = all.empty() ? std::string() : all[0];
    if (command == "--help" || command == "-h" || command == "help") {
        out << helpOf("");
        return 0;
    }
    if (command == "--version") {
        out << "errlog " << ERRLOG_VERSION << "\n";
        return 0;
    }
    const std::vector<std::string> args(all.empty() ? all.end() : all.begin() + 1, all.end());
    try {
        int status = 0;
        if (command == "info")
            status = runInfo(args, out, askPassword);
        else if (command == "dump")
            status = runDump(args, out, err, askPassword);
        else if (command == "sample")
            status = runSample(args, out);
        else if (command == "append")
            status = runAppend(args, out, askPassword);
        else if (command == "set")
            status = runSet(args, out, askPassword);
        else if (command == "delete")
            status = runDelete(args, out, askPassword);
        else if (command == "check")
            status = runCheck(args, out, askPassword);
        else if (command == "rebuild")
            status = runRebuild(args, out, askPassword);
        else if (command == "copy")
            status = runCopy(args, out, err, askPassword);
        else
            throw UsageError(command.empty() ? "no command" : "unknown command '" + command + "'");
        out.flush();
        if (interrupted()) return stopped(err);
        if (!out) {
            err << "errlog: cannot write to standard output\n";
            return 1;
        }
        return status;
    } catch (const UsageError& e) {
        const bool known = command == "info" || command == "dump" || command == "sample" ||
                           command == "append" || command == "set" || command == "delete" ||
                           command == "check" || command == "rebuild" ||
                           command == "copy";
        err << "errlog: " << e.what() << "\n" << usageOf(known ? command : "") << "\n";
        return 2;
    } catch (const errlog::engine::EngineError& e) {
        // Ctrl+C at the password prompt leaves the engine's refusal behind.
        if (interrupted()) return stopped(err);
        err << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        err << "errlog: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace errlog::cli

// errlog: the command-line companion of the viewer (inspect, export, change rows, create
// sample logs).
#include <iostream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "engine/engine_error.h"

int main(int argc, char** argv) {
    using namespace errlog::cli;
    std::ios::sync_with_stdio(false);
    installInterruptHandlers();

    const std::vector<std::string> all(argv + 1, argv + argc);
    const std::string command = all.empty() ? std::string() : all[0];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << helpOf("");
        return 0;
    }
    const std::vector<std::string> args(all.empty() ? all.end() : all.begin() + 1, all.end());
    try {
        int status = 0;
        if (command == "info")
            status = runInfo(args, std::cout);
        else if (command == "dump")
            status = runDump(args, std::cout);
        else if (command == "sample")
            status = runSample(args, std::cout);
        else if (command == "append")
            status = runAppend(args, std::cout);
        else if (command == "set")
            status = runSet(args, std::cout);
        else if (command == "delete")
            status = runDelete(args, std::cout);
        else
            throw UsageError(command.empty() ? "no command" : "unknown command '" + command + "'");
        std::cout.flush();
        if (interrupted()) {
            std::cerr << "errlog: interrupted\n";
            return 128 + interruptSignal();
        }
        if (!std::cout) {
            std::cerr << "errlog: cannot write to standard output\n";
            return 1;
        }
        return status;
    } catch (const UsageError& e) {
        const bool known = command == "info" || command == "dump" || command == "sample" ||
                           command == "append" || command == "set" || command == "delete";
        std::cerr << "errlog: " << e.what() << "\n" << usageOf(known ? command : "") << "\n";
        return 2;
    } catch (const errlog::engine::EngineError& e) {
        std::cerr << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "errlog: " << e.what() << "\n";
        return 1;
    }
}

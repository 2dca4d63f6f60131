// errlog: the command-line companion of the viewer (inspect, export, change rows, create
// sample logs).
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/interrupt.h"

int main(int argc, char** argv) {
    using namespace errlog::cli;
    std::ios::sync_with_stdio(false);
    installInterruptHandlers();
    return runErrlog(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                     askPasswordOnTerminal);
}

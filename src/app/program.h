#pragma once

namespace errlog::app {

// The program entry: initialise the application, create the main window, run, and end with
// the exit code (0, or 1 after the report on a failure that escaped).
int runProgram(int argc, char** argv);

}  // namespace errlog::app

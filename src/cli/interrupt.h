#pragma once

namespace errlog::cli {

// Ctrl+C and SIGTERM only raise a flag, so long commands can stop between steps and clean up.
void installInterruptHandlers();
bool interrupted();
// The signal that arrived, 0 if none.
int interruptSignal();

}  // namespace errlog::cli

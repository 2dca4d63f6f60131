#pragma once

#include <csignal>

namespace errlog::cli {

// Ctrl+C and SIGTERM only raise a flag, so long commands can stop between steps and clean up.
void installInterruptHandlers();
bool interrupted();
// The signal that arrived, 0 if none.
int interruptSignal();

// While it lives, Ctrl+C and SIGTERM raise the flag whatever handled them before, and a
// blocking call they interrupt returns EINTR instead of going on, so a prompt can give up.
class InterruptibleReads {
public:
    InterruptibleReads();
    ~InterruptibleReads();
    InterruptibleReads(const InterruptibleReads&) = delete;
    InterruptibleReads& operator=(const InterruptibleReads&) = delete;

private:
    struct sigaction savedInterrupt_ {};
    struct sigaction savedTerminate_ {};
};

}  // namespace errlog::cli

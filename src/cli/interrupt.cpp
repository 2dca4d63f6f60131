#include "cli/interrupt.h"

#include <csignal>

namespace errlog::cli {

namespace {

volatile std::sig_atomic_t caughtSignal = 0;

void onInterrupt(int signal) {
    caughtSignal = signal;
}

}  // namespace

void installInterruptHandlers() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // a write to a pipe goes on; the loop checks the flag
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interrupted() {
    return caughtSignal != 0;
}

int interruptSignal() {
    return caughtSignal;
}

}  // namespace errlog::cli

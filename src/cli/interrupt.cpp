#include "cli/interrupt.h"

namespace errlog::cli {

namespace {

volatile std::sig_atomic_t caughtSignal = 0;

void onInterrupt(int signal) {
    caughtSignal = signal;
}

void catchSignals(int flags, struct sigaction* savedInterrupt, struct sigaction* savedTerminate) {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(SIGINT, &action, savedInterrupt);
    sigaction(SIGTERM, &action, savedTerminate);
}

}  // namespace

void installInterruptHandlers() {
    // A write to a pipe goes on; the loop checks the flag.
    catchSignals(SA_RESTART, nullptr, nullptr);
}

bool interrupted() {
    return caughtSignal != 0;
}

int interruptSignal() {
    return caughtSignal;
}

InterruptibleReads::InterruptibleReads() {
    catchSignals(0, &savedInterrupt_, &savedTerminate_);
}

InterruptibleReads::~InterruptibleReads() {
    sigaction(SIGINT, &savedInterrupt_, nullptr);
    sigaction(SIGTERM, &savedTerminate_, nullptr);
}

}  // namespace errlog::cli

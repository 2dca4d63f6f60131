/*
 * Keeps a single process-wide failure handler in a function-local static and hands each reported
 * exception to it, rethrowing the exception when no handler is installed.
 */
#include "ui/failure_report.h"

namespace errlog::ui {

namespace {
FailureHandler& handler() {
    static FailureHandler h;
    return h;
}
}  // namespace

void setFailureHandler(FailureHandler h) {
    handler() = std::move(h);
}

void reportFailure(std::exception_ptr failure) {
    if (!handler()) std::rethrow_exception(failure);
    handler()(failure);
}

}  // namespace errlog::ui

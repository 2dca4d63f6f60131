#include "cli/copy_progress.h"

#include <unistd.h>

#include <iostream>

namespace errlog::cli {

CopyProgress::CopyProgress(std::ostream& err)
    : err_(err), terminal_(&err == &std::cerr && ::isatty(STDERR_FILENO) == 1) {}

CopyProgress::~CopyProgress() {
    if (started_) err_ << "\n" << std::flush;
}

void CopyProgress::showNow(std::uint64_t done, std::uint64_t total) {
    using namespace std::chrono_literals;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < 1s || now - shown_ < 200ms) return;
    shown_ = now;
    started_ = true;
    err_ << "\rerrlog copy: " << done << " of " << total << " rows ("
         << (total ? done * 100 / total : 100) << " %)" << std::flush;
}

}  // namespace errlog::cli

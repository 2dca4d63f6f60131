#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>

namespace errlog::cli {

// A line on standard error, rewritten in place, once a copy has run for more than a second,
// and only on a terminal: a log file or a pipe gets no such lines.
class CopyProgress {
public:
    explicit CopyProgress(std::ostream& err);
    ~CopyProgress();
    CopyProgress(const CopyProgress&) = delete;
    CopyProgress& operator=(const CopyProgress&) = delete;

    // Cheap enough for every row: looks at the clock only now and then.
    void show(std::uint64_t done, std::uint64_t total) {
        if (!terminal_ || (++calls_ & 0x3FF) != 0) return;
        showNow(done, total);
    }

private:
    void showNow(std::uint64_t done, std::uint64_t total);

    std::ostream& err_;
    bool terminal_;
    std::uint64_t calls_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point shown_{};
    bool started_ = false;
};

}  // namespace errlog::cli

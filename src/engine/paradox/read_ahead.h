#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace errlog::engine::paradox {

// Reads that follow on from each other, as reading every row or every memo in turn does,
// served from one large read instead of one each. The window doubles with each read that
// follows on, from two units up to a limit, so that a few scattered reads cost little more.
// Its owner drops it whenever the bytes it holds may have changed.
class ReadAhead {
public:
    ReadAhead(std::size_t unit, std::size_t limit) : unit_(unit), limit_(limit) {}

    // Copies the bytes at offset into out from the window, filling the window first with
    // fill(offset, window) when they are not in it; fill returns false when the window may
    // not be filled now. False, with out untouched, when the bytes are to be read on their
    // own: the read does not follow on from the last one, or is large for the window.
    template <typename Fill>
    bool take(std::uint64_t offset, std::span<std::uint8_t> out, Fill&& fill) {
        const bool next = lastEnd_ != 0 && offset >= lastEnd_ && offset - lastEnd_ < limit_;
        lastEnd_ = offset + out.size();
        if (!holds(offset, out.size())) {
            held_ = 0;
            units_ = next ? std::min(std::max(units_ * 2, std::size_t{2}), limit_ / unit_) : 0;
            if (units_ < 2 || out.size() > units_ * unit_ / 2) return false;
            bytes_.resize(units_ * unit_);
            if (!fill(offset, std::span<std::uint8_t>(bytes_))) return false;
            start_ = offset;
            held_ = bytes_.size();
        }
        std::memcpy(out.data(), bytes_.data() + (offset - start_), out.size());
        return true;
    }

    bool holds(std::uint64_t offset, std::size_t length) const {
        return offset >= start_ && offset - start_ + length <= held_;
    }
    void drop() { held_ = 0; }

private:
    std::size_t unit_;
    std::size_t limit_;
    std::vector<std::uint8_t> bytes_;  // kept between windows: fresh memory costs more
    std::uint64_t start_ = 0;
    std::size_t held_ = 0;
    std::uint64_t lastEnd_ = 0;  // just past the bytes last asked for
    std::size_t units_ = 0;      // the window's length last time
};

}  // namespace errlog::engine::paradox

#include "engine/text/line_index.h"

#include <algorithm>
#include <cstring>

namespace errlog::engine::text {

namespace {
// Holds a stretch of 1024 lines of some 500 bytes, so that the rows read after the scan of
// their stretch come from the same read.
constexpr std::size_t kWindow = 1024 * 1024;
constexpr std::uint8_t kCtrlZ = 0x1A;
}  // namespace

LineIndex::LineIndex(File& file) : file_(file) {
    readEnd();
}

void LineIndex::readEnd() {
    windowSize_ = 0;
    textEnd_ = file_.size();
    std::uint8_t tail[64];
    while (textEnd_ > 0) {
        const std::uint64_t from = textEnd_ > sizeof tail ? textEnd_ - sizeof tail : 0;
        const std::size_t n =
            file_.read(from, std::span(tail, static_cast<std::size_t>(textEnd_ - from)));
        std::size_t keep = n;
        while (keep > 0 && tail[keep - 1] == kCtrlZ) --keep;
        textEnd_ = from + keep;
        if (keep > 0 || n < textEnd_ - from) break;
    }
}

void LineIndex::fill(std::uint64_t offset, std::size_t least) {
    const std::size_t size = std::max(least, kWindow);
    if (window_.size() < size) window_.resize(size);
    // What the window holds from offset on is kept, so reading on costs each byte once.
    std::size_t kept = 0;
    if (offset >= windowStart_ && offset < windowStart_ + windowSize_) {
        kept = static_cast<std::size_t>(windowStart_ + windowSize_ - offset);
        std::memmove(window_.data(), window_.data() + (offset - windowStart_), kept);
    }
    windowStart_ = offset;
    windowSize_ = kept + file_.read(offset + kept, std::span(window_).subspan(kept, size - kept));
}

std::uint64_t LineIndex::nextStart(std::uint64_t pos) {
    while (pos < textEnd_) {
        if (pos < windowStart_ || pos >= windowStart_ + windowSize_) {
            fill(pos, 0);
            if (windowSize_ == 0) break;  // cut short beneath us: the text ends here
        }
        const std::uint64_t limit = std::min(windowStart_ + windowSize_, textEnd_);
        const std::uint8_t* from = window_.data() + (pos - windowStart_);
        const auto* lf = static_cast<const std::uint8_t*>(
            std::memchr(from, '\n', static_cast<std::size_t>(limit - pos)));
        if (lf) return pos + static_cast<std::uint64_t>(lf - from) + 1;
        pos = limit;
    }
    return textEnd_;
}

bool LineIndex::scanTo(std::uint32_t stretch) {
    while (marks_.size() <= stretch) {
        if (scanOffset_ >= textEnd_) {
            count_ = scannedLines_;
            return false;
        }
        if (scannedLines_ == marks_.size() * kStride) {
            marks_.push_back(scanOffset_);
            continue;
        }
        scanOffset_ = nextStart(scanOffset_);
        ++scannedLines_;
    }
    return true;
}

std::uint32_t LineIndex::count() {
    while (!count_) scanTo(UINT32_MAX - 1);
    return *count_;
}

std::optional<LineSpan> LineIndex::line(std::uint32_t index) {
    if (count_ && index >= *count_) return std::nullopt;
    const std::uint32_t stretch = index / kStride;
    if (stretch != stretch_) {
        if (!scanTo(stretch)) return std::nullopt;
        stretchStarts_.clear();
        std::uint64_t pos = marks_[stretch];
        if (pos < windowStart_ ||
            std::min(pos + kWindow / 2, textEnd_) > windowStart_ + windowSize_)
            fill(pos, 0);
        while (pos < textEnd_ && stretchStarts_.size() < kStride) {
            stretchStarts_.push_back(pos);
            pos = nextStart(pos);
        }
        stretchStarts_.push_back(pos);
        stretch_ = stretch;
    }
    const std::size_t at = index % kStride;
    if (at + 1 >= stretchStarts_.size()) return std::nullopt;
    return LineSpan{stretchStarts_[at], stretchStarts_[at + 1]};
}

std::string_view LineIndex::text(const LineSpan& line) {
    const auto length = static_cast<std::size_t>(line.next - line.start);
    if (line.start < windowStart_ || line.next > windowStart_ + windowSize_)
        fill(line.start, length);
    const auto* p = reinterpret_cast<const char*>(window_.data() + (line.start - windowStart_));
    std::string_view s(
        p, std::min(length, static_cast<std::size_t>(windowStart_ + windowSize_ - line.start)));
    if (s.ends_with('\n')) s.remove_suffix(1);
    if (s.ends_with('\r')) s.remove_suffix(1);
    return s;
}

std::optional<LineSpan> LineIndex::lineAt(std::uint64_t start) {
    if (start >= textEnd_) return std::nullopt;
    return LineSpan{start, nextStart(start)};
}

std::optional<LineSpan> LineIndex::lineBefore(std::uint64_t start) {
    start = std::min(start, textEnd_);
    if (start == 0) return std::nullopt;
    // The line before ends at start; it starts after the LF before its own last byte.
    std::uint64_t pos = start - 1;
    while (pos > 0) {
        if (pos <= windowStart_ || pos > windowStart_ + windowSize_) {
            // Centred on pos, so that the rows above read from the same window.
            fill(pos > kWindow / 2 ? pos - kWindow / 2 : 0, 0);
            if (pos <= windowStart_ || pos > windowStart_ + windowSize_) return std::nullopt;
        }
        const auto* lf = static_cast<const std::uint8_t*>(
            memrchr(window_.data(), '\n', static_cast<std::size_t>(pos - windowStart_)));
        if (lf) return LineSpan{windowStart_ + static_cast<std::uint64_t>(lf - window_.data()) + 1,
                                start};
        pos = windowStart_;
    }
    return LineSpan{0, start};
}

std::uint64_t LineIndex::numberOf(std::uint64_t start) {
    std::uint64_t lines = 1;
    std::vector<std::uint8_t> chunk(64 * 1024);
    for (std::uint64_t at = 0; at < start;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), start - at));
        const std::size_t got = file_.read(at, std::span(chunk).first(want));
        if (got == 0) break;
        lines += static_cast<std::uint64_t>(std::count(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got), '\n'));
        at += got;
    }
    return lines;
}

bool LineIndex::endsWithLineEnd() {
    if (textEnd_ == 0) return true;
    std::uint8_t last = 0;
    file_.read(textEnd_ - 1, std::span(&last, 1));
    return last == '\n';
}

void LineIndex::appended(std::uint32_t lines, std::uint64_t firstStart) {
    const bool scanDone = scanOffset_ >= textEnd_;
    readEnd();
    if (scanDone) scanOffset_ = firstStart;
    if (count_) *count_ += lines;  // known only once the scan is done
    stretch_ = UINT32_MAX;
}

}  // namespace errlog::engine::text

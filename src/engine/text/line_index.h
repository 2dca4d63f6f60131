#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/file_io.h"

namespace errlog::engine::text {

// Where a line is in the file: from its start to the start of the next, line end included.
struct LineSpan {
    std::uint64_t start = 0;
    std::uint64_t next = 0;
};

// Finds the lines of a text file by their number without reading more of it than it must:
// the start of every 1024th line is noted as far as a scan has come, a scan goes only as
// far as the line asked for, and the lines of the last stretch asked for are kept, so rows
// read one after another, up or down, cost a search of their own line only. Line ends are
// LF or CR LF; a last line without one counts; Ctrl+Z bytes at the very end are not text.
class LineIndex {
public:
    explicit LineIndex(File& file);

    // The line's place; nullopt when the file has fewer lines.
    std::optional<LineSpan> line(std::uint32_t index);
    // All lines: one fast scan of what is not yet scanned, then kept.
    std::uint32_t count();
    // Walking by offset, without a count: the line that starts at start, the one before the
    // line that starts at start (or before the end of the text), and the line number of the
    // line that starts at start, counting from 1 (a scan of the text before it).
    std::optional<LineSpan> lineAt(std::uint64_t start);
    std::optional<LineSpan> lineBefore(std::uint64_t start);
    std::uint64_t numberOf(std::uint64_t start);
    // The line's text without its line end, valid until the next call.
    std::string_view text(const LineSpan& line);

    // Where the text ends (before trailing Ctrl+Z bytes), and whether it ends with a line end.
    std::uint64_t textEnd() const { return textEnd_; }
    bool endsWithLineEnd();
    // The file grew by whole lines, the first of them starting at firstStart.
    void appended(std::uint32_t lines, std::uint64_t firstStart);
    // Bytes of lines were written over, their lengths kept.
    void rewritten() { windowSize_ = 0; }

private:
    static constexpr std::uint32_t kStride = 1024;

    void readEnd();
    // The start of the line after the one starting at start, or textEnd_ when none follows.
    std::uint64_t nextStart(std::uint64_t start);
    void fill(std::uint64_t offset, std::size_t least);
    // Notes marks up to the stretch of index; false when the file ends before.
    bool scanTo(std::uint32_t index);

    File& file_;
    std::uint64_t textEnd_ = 0;
    std::vector<std::uint8_t> window_;
    std::uint64_t windowStart_ = 0;
    std::size_t windowSize_ = 0;

    std::vector<std::uint64_t> marks_;  // marks_[k]: start of line k * kStride
    std::uint32_t scannedLines_ = 0;    // lines whose start the scan has passed
    std::uint64_t scanOffset_ = 0;      // start of line scannedLines_
    std::optional<std::uint32_t> count_;

    // The starts of the lines of one stretch, and the start after its last line.
    std::uint32_t stretch_ = UINT32_MAX;
    std::vector<std::uint64_t> stretchStarts_;
};

}  // namespace errlog::engine::text

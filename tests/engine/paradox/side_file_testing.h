#pragma once

// Small helpers shared by the tests of the .MB, .VAL and .PX code: fixture paths, scratch
// folders, whole-file reads and writes, and a minimal .DB record walk to find BLOB tails.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/paradox/blob_file.h"
#include "engine/value.h"

namespace errlog::engine::paradox::sidetest {

inline std::filesystem::path fixture(const std::string& relative) {
    return std::filesystem::path(ERRLOG_FIXTURES_DIR) / "paradox" / relative;
}

inline Bytes readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeAll(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A scratch folder removed with everything in it when the test ends.
class ScratchDir {
public:
    ScratchDir() {
        static std::atomic<int> counter{0};
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("errlog-side-" + std::to_string(rd()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::uint16_t le16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

inline std::uint32_t le32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(le16(b, at)) | static_cast<std::uint32_t>(le16(b, at + 2))
                                                         << 16;
}

// The leader and tail of one BLOB field in a record.
struct BlobCell {
    Bytes leader;
    BlobTail tail;
};

// The BLOB cells of field `field` of every record of an unencrypted .DB of level 4 or
// later, in chain order.
inline std::vector<BlobCell> blobCells(const std::filesystem::path& db, int field) {
    const Bytes b = readAll(db);
    const std::size_t recordSize = le16(b, 0x00);
    const std::size_t headerSize = le16(b, 0x02);
    const std::size_t blockSize = b.at(0x05) * std::size_t{1024};
    const int numFields = le16(b, 0x21);
    const std::size_t descriptors = b.at(0x39) >= 5 ? 0x78 : 0x58;
    std::size_t offset = 0, width = 0;
    for (int i = 0; i <= field && i < numFields; ++i) {
        offset += width;
        const std::uint8_t type = b.at(descriptors + 2 * i);
        width = type == 0x17 ? 17 : b.at(descriptors + 2 * i + 1);
    }
    std::vector<BlobCell> cells;
    for (std::size_t block = le16(b, 0x0E); block != 0;) {
        const std::size_t start = headerSize + (block - 1) * blockSize;
        const auto add = static_cast<std::int16_t>(le16(b, start + 4));
        const std::size_t records = add < 0 ? 0 : static_cast<std::size_t>(add) / recordSize + 1;
        for (std::size_t r = 0; r < records; ++r) {
            const std::size_t cell = start + 6 + r * recordSize + offset;
            BlobCell c;
            c.leader.assign(b.begin() + static_cast<std::ptrdiff_t>(cell),
                            b.begin() + static_cast<std::ptrdiff_t>(cell + width - 10));
            c.tail = BlobTail::decode(
                std::span<const std::uint8_t, 10>(b.data() + cell + width - 10, 10));
            cells.push_back(std::move(c));
        }
        block = le16(b, start);
    }
    return cells;
}

// A copy of a BLOB's bytes, which the file hands out only until its next call.
inline Bytes blobValue(BlobFile& mb, const BlobTail& tail) {
    const auto bytes = mb.read(tail);
    return Bytes(bytes.begin(), bytes.end());
}

inline Bytes repeated(const std::string& text, std::size_t times) {
    Bytes out;
    for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), text.begin(), text.end());
    return out;
}

}  // namespace errlog::engine::paradox::sidetest

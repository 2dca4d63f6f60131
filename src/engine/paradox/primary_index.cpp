#include "engine/paradox/primary_index.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/engine_error.h"
#include "engine/paradox/file_replace.h"

namespace errlog::engine::paradox {

namespace {

constexpr std::size_t kFixedHeader = 0x58;
constexpr std::size_t kHeaderSize = 0x800;
constexpr std::uint8_t kIndexFileType = 1;
constexpr std::size_t kBlockHeader = 6;
constexpr std::size_t kEntryTail = 6;
// Deeper than any index of 65535 blocks with two entries each can be.
constexpr int kMaxLevels = 17;

std::uint16_t get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(get16(p)) | (static_cast<std::uint32_t>(get16(p + 2)) << 16);
}
void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// The three numbers after an entry's key use the record encoding of a Short: big-endian with
// the top bit flipped. They are read as unsigned so that counts above 32767 survive.
std::uint16_t getIndexNumber(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(((p[0] ^ 0x80) << 8) | p[1]);
}
void putIndexNumber(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>((v >> 8) ^ 0x80);
    p[1] = static_cast<std::uint8_t>(v);
}

std::size_t tableNameSize(int fileVersion) {
    return fileVersion >= 12 ? 261 : 79;
}

class TreeReader {
public:
    TreeReader(File& file, std::size_t recordSize, std::size_t keyWidth)
        : file_(file), recordSize_(recordSize), keyWidth_(keyWidth) {}

    [[noreturn]] void corrupt() const { throwFileError(code::CorruptIndex, file_.path().string()); }

    void read(std::uint64_t fileSize, std::size_t headerSize, std::size_t blockSize,
              std::size_t fileBlocks, std::size_t root, int levels) {
        fileSize_ = fileSize;
        headerSize_ = headerSize;
        blockSize_ = blockSize;
        fileBlocks_ = fileBlocks;
        visited_.assign(fileBlocks + 1, false);
        walk(root, levels);
    }

    std::vector<IndexLeaf> leaves;

private:
    void walk(std::size_t block, int level) {
        // Each block is visited once: a block met twice means a cycle or a shared child.
        if (block < 1 || block > fileBlocks_ || visited_[block]) corrupt();
        visited_[block] = true;
        const std::uint64_t start = headerSize_ + (block - 1) * std::uint64_t{blockSize_};
        std::uint8_t head[kBlockHeader];
        if (start + kBlockHeader > fileSize_ || file_.read(start, head) != kBlockHeader) corrupt();
        const auto add = static_cast<std::int16_t>(get16(head + 4));
        std::size_t count = 0;
        if (add >= 0) {
            if (static_cast<std::size_t>(add) % recordSize_ != 0) corrupt();
            count = static_cast<std::size_t>(add) / recordSize_ + 1;
        }
        if (kBlockHeader + count * recordSize_ > blockSize_) corrupt();
        Bytes entries(count * recordSize_);
        if (start + kBlockHeader + entries.size() > fileSize_ ||
            file_.read(start + kBlockHeader, entries) != entries.size())
            corrupt();
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* e = entries.data() + i * recordSize_;
            const std::uint16_t child = getIndexNumber(e + keyWidth_);
            if (level == 1) {
                leaves.push_back(
                    {Bytes(e, e + keyWidth_), child, getIndexNumber(e + keyWidth_ + 2)});
            } else {
                walk(child, level - 1);
            }
        }
    }

    File& file_;
    std::size_t recordSize_;
    std::size_t keyWidth_;
    std::uint64_t fileSize_ = 0;
    std::size_t headerSize_ = 0;
    std::size_t blockSize_ = 0;
    std::size_t fileBlocks_ = 0;
    std::vector<bool> visited_;
};

struct Entry {
    const Bytes* key;
    std::uint32_t child;
    std::uint32_t count;
};

// Header bytes whose meaning is unknown but that the original engine may check: kept from
// the index being replaced when there is a readable one.
void keepUnknownBytes(FileSystem& fs, const std::filesystem::path& path, std::uint8_t* header) {
    if (!fs.exists(path)) return;
    std::uint8_t old[kFixedHeader] = {};
    try {
        auto file = fs.open(path, FileAccess::Read);
        if (file->read(0, old) != kFixedHeader || old[4] != kIndexFileType) return;
    } catch (const EngineError&) {
        // An unreadable old index is what a rebuild replaces; it is no reason to fail.
        return;
    }
    for (std::size_t at : {0x12, 0x13, 0x2C, 0x2D, 0x49, 0x4A, 0x4B, 0x4C}) header[at] = old[at];
}

}  // namespace

std::vector<IndexLeaf> readPrimaryIndex(File& file, const KeyLayout& layout) {
    const std::uint64_t fileSize = file.size();
    TreeReader reader(file, static_cast<std::size_t>(std::max(0, layout.keyWidth)) + kEntryTail,
                      static_cast<std::size_t>(std::max(0, layout.keyWidth)));
    std::uint8_t h[kFixedHeader];
    if (fileSize < kFixedHeader || file.read(0, h) != kFixedHeader) reader.corrupt();
    const std::size_t recordSize = get16(h);
    const std::size_t headerSize = get16(h + 0x02);
    const std::size_t blockSize = h[0x05] * std::size_t{1024};
    const std::uint32_t numRecords = get32(h + 0x06);
    const std::size_t fileBlocks = get16(h + 0x0C);
    const std::size_t root = get16(h + 0x1E);
    const int levels = h[0x20];
    const std::size_t numFields = get16(h + 0x21);

    if (h[0x04] != kIndexFileType || layout.keyWidth <= 0 ||
        recordSize != static_cast<std::size_t>(layout.keyWidth) + kEntryTail)
        reader.corrupt();
    if (h[0x05] < 1 || h[0x05] > 32 || headerSize < kFixedHeader || headerSize > fileSize)
        reader.corrupt();
    // The index must be over the table's key fields.
    if (!layout.descriptors.empty()) {
        if (numFields != layout.descriptors.size() || kFixedHeader + 2 * numFields > headerSize)
            reader.corrupt();
        Bytes d(2 * numFields);
        if (file.read(kFixedHeader, d) != d.size()) reader.corrupt();
        for (std::size_t i = 0; i < numFields; ++i) {
            if (d[2 * i] != layout.descriptors[i].first ||
                d[2 * i + 1] != layout.descriptors[i].second)
                reader.corrupt();
        }
    }
    // An empty table's index has no blocks and no levels.
    if (fileBlocks == 0 || levels == 0) {
        if (numRecords != 0) reader.corrupt();
        return {};
    }
    if (levels > kMaxLevels || static_cast<std::size_t>(levels) > fileBlocks) reader.corrupt();
    // The last block may end early, but it has to begin inside the file.
    if (headerSize + (fileBlocks - 1) * std::uint64_t{blockSize} + kBlockHeader > fileSize)
        reader.corrupt();
    reader.read(fileSize, headerSize, blockSize, fileBlocks, root, levels);
    return std::move(reader.leaves);
}

void writePrimaryIndex(FileSystem& fs, const std::filesystem::path& path, const KeyLayout& layout,
                       const std::vector<IndexLeaf>& leaves) {
    const std::string file = path.string();
    const auto keyWidth = static_cast<std::size_t>(std::max(0, layout.keyWidth));
    const std::size_t recordSize = keyWidth + kEntryTail;
    const std::size_t numFields = layout.descriptors.size();
    if (keyWidth == 0 || recordSize > 0xFFFF || numFields == 0 || numFields > 255)
        throwFileError(code::InvalidParameter, file);
    for (const IndexLeaf& leaf : leaves)
        if (leaf.firstKey.size() != keyWidth) throwFileError(code::InvalidParameter, file);

    // 4 KiB blocks as the engine uses, larger only when fewer than two entries would fit.
    std::size_t blockSize = 4096;
    while ((blockSize - kBlockHeader) / recordSize < 2 && blockSize < 32 * 1024) blockSize *= 2;
    const std::size_t capacity = (blockSize - kBlockHeader) / recordSize;
    if (capacity < 2) throwFileError(code::InvalidParameter, file);

    // Levels from the leaves up, each block numbered in the order it is written. Entries of
    // a level are spread evenly over its blocks.
    std::vector<std::vector<Entry>> blocks;
    std::vector<Entry> level;
    level.reserve(leaves.size());
    for (const IndexLeaf& leaf : leaves)
        level.push_back({&leaf.firstKey, leaf.block, leaf.records});
    int levels = 0;
    std::size_t entriesTotal = 0;
    while (!level.empty()) {
        ++levels;
        const std::size_t count = (level.size() + capacity - 1) / capacity;
        if (blocks.size() + count > 0xFFFF) throwFileError(code::InvalidParameter, file);
        std::vector<Entry> parents;
        std::size_t at = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t n = level.size() / count + (i < level.size() % count ? 1 : 0);
            std::vector<Entry> block(level.begin() + static_cast<std::ptrdiff_t>(at),
                                     level.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
            std::uint32_t sum = 0;
            for (const Entry& e : block) sum = std::min<std::uint32_t>(0xFFFF, sum + e.count);
            entriesTotal += block.size();
            blocks.push_back(std::move(block));
            parents.push_back(
                {blocks.back().front().key, static_cast<std::uint32_t>(blocks.size()), sum});
        }
        if (count == 1) break;
        level = std::move(parents);
    }

    Bytes header(kHeaderSize, 0);
    std::uint8_t* h = header.data();
    const auto fileBlocks = static_cast<std::uint32_t>(blocks.size());
    put16(h + 0x00, static_cast<std::uint32_t>(recordSize));
    put16(h + 0x02, kHeaderSize);
    h[0x04] = kIndexFileType;
    h[0x05] = static_cast<std::uint8_t>(blockSize / 1024);
    put32(h + 0x06, static_cast<std::uint32_t>(entriesTotal));
    put16(h + 0x0A, fileBlocks);
    put16(h + 0x0C, fileBlocks);
    put16(h + 0x0E, fileBlocks == 0 ? 0 : 1);
    put16(h + 0x10, fileBlocks);
    put16(h + 0x12, 1);
    // An empty index still names block 1 as its root, with no levels.
    put16(h + 0x1E, fileBlocks == 0 ? 1 : fileBlocks);
    h[0x20] = static_cast<std::uint8_t>(levels);
    put16(h + 0x21, static_cast<std::uint32_t>(numFields));
    h[0x29] = layout.sortOrder;
    h[0x39] = static_cast<std::uint8_t>(layout.fileVersion);
    put16(h + 0x3A, fileBlocks);
    std::size_t at = kFixedHeader;
    for (const auto& [type, size] : layout.descriptors) {
        h[at++] = type;
        h[at++] = size;
    }
    at += 4;  // table name pointer, a run-time value
    std::string name = path.stem().string() + ".PX";
    const std::size_t nameSize = tableNameSize(layout.fileVersion);
    name.resize(std::min(name.size(), nameSize - 1));
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c < 0x20 || c > 0x7E; }, '_');
    std::memcpy(h + at, name.data(), name.size());
    put16(h + 0x51, static_cast<std::uint32_t>(at + nameSize));
    keepUnknownBytes(fs, path, h);

    replaceFile(fs, path, [&](File& out) {
        out.write(0, header);
        Bytes block(blockSize);
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            // All blocks form one chain in file order; readers walk the tree, not the chain.
            std::fill(block.begin(), block.end(), 0);
            const auto number = static_cast<std::uint32_t>(i + 1);
            put16(block.data(), number == fileBlocks ? 0 : number + 1);
            put16(block.data() + 2, number - 1);
            const auto& entries = blocks[i];
            put16(block.data() + 4, static_cast<std::uint32_t>((entries.size() - 1) * recordSize));
            std::uint8_t* e = block.data() + kBlockHeader;
            for (const Entry& entry : entries) {
                std::memcpy(e, entry.key->data(), keyWidth);
                putIndexNumber(e + keyWidth, entry.child);
                putIndexNumber(e + keyWidth + 2, entry.count);
                putIndexNumber(e + keyWidth + 4, 0);
                e += recordSize;
            }
            out.write(kHeaderSize + i * blockSize, block);
        }
    });
}

}  // namespace errlog::engine::paradox

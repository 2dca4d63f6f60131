#include "engine/paradox/primary_index.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/engine_error.h"
#include "engine/paradox/file_replace.h"
#include "engine/paradox/paradox_header.h"

namespace errlog::engine::paradox {

KeyLayout keyLayoutOf(const DbHeader& header) {
    KeyLayout layout;
    for (int i = 0; i < header.keyFieldCount; ++i) {
        const FieldSlot& slot = header.slots[static_cast<std::size_t>(i)];
        layout.descriptors.emplace_back(slot.typeCode, slot.sizeByte);
    }
    layout.keyWidth = header.keyWidth();
    layout.fileVersion = header.fileVersion;
    layout.sortOrder = header.sortOrderCode;
    return layout;
}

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
    TreeReader(File& file, const KeyLayout& layout)
        : file_(file),
          recordSize_(static_cast<std::size_t>(std::max(0, layout.keyWidth)) + kEntryTail),
          keyWidth_(static_cast<std::size_t>(std::max(0, layout.keyWidth))) {}

    [[noreturn]] void corrupt() const { throwFileError(code::CorruptIndex, file_.path().string()); }

    // Reads and checks the header; false for the index of an empty table, which has no tree.
    bool readHeader(const KeyLayout& layout);
    std::size_t root() const { return root_; }
    int levels() const { return levels_; }

    void readAll() {
        visited_.assign(fileBlocks_ + 1, false);
        walk(root_, levels_, IndexNode::kNoParent, 0);
    }

    // One block of the tree, its entries checked against the block's size and the file.
    IndexNode node(std::size_t block) const {
        if (block < 1 || block > fileBlocks_) corrupt();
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
        IndexNode node;
        node.number = static_cast<std::uint16_t>(block);
        node.next = get16(head);
        node.prev = get16(head + 2);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* e = entries.data() + i * recordSize_;
            node.entries.push_back({Bytes(e, e + keyWidth_), getIndexNumber(e + keyWidth_),
                                    getIndexNumber(e + keyWidth_ + 2)});
        }
        return node;
    }

    IndexTree tree;

private:
    void walk(std::size_t block, int level, std::size_t parent, std::size_t parentSlot) {
        // Each block is visited once: a block met twice means a cycle or a shared child.
        if (block < 1 || block > fileBlocks_ || visited_[block]) corrupt();
        visited_[block] = true;
        IndexNode node = this->node(block);
        node.parent = parent;
        node.parentSlot = parentSlot;
        const std::size_t count = node.entries.size();
        const std::size_t at = tree.nodes.size();
        tree.nodes.push_back(std::move(node));
        if (level == 1) {
            tree.lowest.push_back(at);
            return;
        }
        for (std::size_t i = 0; i < count; ++i)
            walk(tree.nodes[at].entries[i].block, level - 1, at, i);
    }

    File& file_;
    std::size_t recordSize_;
    std::size_t keyWidth_;
    std::uint64_t fileSize_ = 0;
    std::size_t headerSize_ = 0;
    std::size_t blockSize_ = 0;
    std::size_t fileBlocks_ = 0;
    std::size_t root_ = 0;
    int levels_ = 0;
    std::vector<bool> visited_;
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

// The sum of a block's counts, as its parent entry carries it.
std::uint16_t countOf(const IndexNode& node) {
    std::uint32_t sum = 0;
    for (const IndexLeaf& e : node.entries) sum = std::min<std::uint32_t>(0xFFFF, sum + e.records);
    return static_cast<std::uint16_t>(sum);
}

void encodeNode(const IndexNode& node, std::size_t keyWidth, Bytes& block) {
    const std::size_t entrySize = keyWidth + kEntryTail;
    std::fill(block.begin(), block.end(), 0);
    put16(block.data(), node.next);
    put16(block.data() + 2, node.prev);
    put16(block.data() + 4, static_cast<std::uint32_t>((node.entries.size() - 1) * entrySize));
    std::uint8_t* e = block.data() + kBlockHeader;
    for (const IndexLeaf& entry : node.entries) {
        std::memcpy(e, entry.firstKey.data(), keyWidth);
        putIndexNumber(e + keyWidth, entry.block);
        putIndexNumber(e + keyWidth + 2, entry.records);
        putIndexNumber(e + keyWidth + 4, 0);
        e += entrySize;
    }
}

bool TreeReader::readHeader(const KeyLayout& layout) {
    fileSize_ = file_.size();
    std::uint8_t h[kFixedHeader];
    if (fileSize_ < kFixedHeader || file_.read(0, h) != kFixedHeader) corrupt();
    const std::size_t recordSize = get16(h);
    headerSize_ = get16(h + 0x02);
    blockSize_ = h[0x05] * std::size_t{1024};
    const std::uint32_t numRecords = get32(h + 0x06);
    fileBlocks_ = get16(h + 0x0C);
    root_ = get16(h + 0x1E);
    levels_ = h[0x20];
    const std::size_t numFields = get16(h + 0x21);
    tree.headerSize = headerSize_;
    tree.blockSize = blockSize_;
    tree.entrySize = recordSize_;

    if (h[0x04] != kIndexFileType || layout.keyWidth <= 0 || recordSize != recordSize_) corrupt();
    if (h[0x05] < 1 || h[0x05] > 32 || headerSize_ < kFixedHeader || headerSize_ > fileSize_)
        corrupt();
    // The index must be over the table's key fields.
    if (!layout.descriptors.empty()) {
        if (numFields != layout.descriptors.size() || kFixedHeader + 2 * numFields > headerSize_)
            corrupt();
        Bytes d(2 * numFields);
        if (file_.read(kFixedHeader, d) != d.size()) corrupt();
        for (std::size_t i = 0; i < numFields; ++i) {
            if (d[2 * i] != layout.descriptors[i].first ||
                d[2 * i + 1] != layout.descriptors[i].second)
                corrupt();
        }
    }
    // An empty table's index has no blocks and no levels.
    if (fileBlocks_ == 0 || levels_ == 0) {
        if (numRecords != 0) corrupt();
        return false;
    }
    if (levels_ > kMaxLevels || static_cast<std::size_t>(levels_) > fileBlocks_) corrupt();
    // The last block may end early, but it has to begin inside the file.
    if (headerSize_ + (fileBlocks_ - 1) * std::uint64_t{blockSize_} + kBlockHeader > fileSize_)
        corrupt();
    return true;
}

}  // namespace

std::vector<IndexLeaf> IndexTree::leaves() const {
    std::vector<IndexLeaf> all;
    for (const std::size_t n : lowest)
        all.insert(all.end(), nodes[n].entries.begin(), nodes[n].entries.end());
    return all;
}

std::vector<IndexLeaf> readPrimaryIndex(File& file, const KeyLayout& layout) {
    return readPrimaryIndexTree(file, layout).leaves();
}

IndexTree readPrimaryIndexTree(File& file, const KeyLayout& layout) {
    TreeReader reader(file, layout);
    if (reader.readHeader(layout)) reader.readAll();
    return std::move(reader.tree);
}

std::optional<IndexRowPlace> findRowInIndex(File& file, const KeyLayout& layout, std::uint32_t rows,
                                            std::uint32_t index) {
    TreeReader reader(file, layout);
    if (!reader.readHeader(layout) || index >= rows) return std::nullopt;
    std::size_t block = reader.root();
    std::uint32_t expected = rows;  // what the entries of the block must add up to
    for (int level = reader.levels(); level >= 1; --level) {
        const IndexNode node = reader.node(block);
        std::uint32_t sum = 0;
        for (const IndexLeaf& e : node.entries) {
            // A count at its ceiling stands for any larger one.
            if (level > 1 && e.records == 0xFFFF) return std::nullopt;
            sum += e.records;
        }
        if (sum != expected) return std::nullopt;
        std::uint32_t before = 0;
        auto entry = node.entries.begin();
        while (index - before >= entry->records) before += (entry++)->records;
        if (level == 1) return IndexRowPlace{entry->block, index - before, entry->records};
        block = entry->block;
        expected = entry->records;
        index -= before;
    }
    return std::nullopt;
}

IndexTree writePrimaryIndex(FileSystem& fs, const std::filesystem::path& path,
                            const KeyLayout& layout, const std::vector<IndexLeaf>& leaves) {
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
    // Room left in the lowest blocks lets most later changes be written in place; the
    // levels above change only when the whole index is written again.
    const std::size_t lowestFill = std::max<std::size_t>(2, capacity * 3 / 4);

    // Levels from the leaves up, each block numbered in the order it is written. Entries of
    // a level are spread evenly over its blocks.
    IndexTree tree{kHeaderSize, blockSize, recordSize, {}, {}};
    std::vector<IndexLeaf> level = leaves;
    int levels = 0;
    std::size_t entriesTotal = 0;
    while (!level.empty()) {
        ++levels;
        const std::size_t fill = levels == 1 ? lowestFill : capacity;
        const std::size_t count = (level.size() + fill - 1) / fill;
        if (tree.nodes.size() + count > 0xFFFF) throwFileError(code::InvalidParameter, file);
        std::vector<IndexLeaf> parents;
        std::size_t at = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t n = level.size() / count + (i < level.size() % count ? 1 : 0);
            IndexNode node;
            node.number = static_cast<std::uint16_t>(tree.nodes.size() + 1);
            node.entries.assign(
                std::make_move_iterator(level.begin() + static_cast<std::ptrdiff_t>(at)),
                std::make_move_iterator(level.begin() + static_cast<std::ptrdiff_t>(at + n)));
            at += n;
            if (levels == 1) {
                tree.lowest.push_back(tree.nodes.size());
            } else {
                for (std::size_t slot = 0; slot < node.entries.size(); ++slot) {
                    IndexNode& child = tree.nodes[node.entries[slot].block - 1u];
                    child.parent = tree.nodes.size();
                    child.parentSlot = slot;
                }
            }
            entriesTotal += node.entries.size();
            parents.push_back({node.entries.front().firstKey, node.number, countOf(node)});
            tree.nodes.push_back(std::move(node));
        }
        if (count == 1) break;
        level = std::move(parents);
    }
    // All blocks form one chain in file order; readers walk the tree, not the chain.
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        tree.nodes[i].next = static_cast<std::uint16_t>(i + 1 == tree.nodes.size() ? 0 : i + 2);
        tree.nodes[i].prev = static_cast<std::uint16_t>(i);
    }

    Bytes header(kHeaderSize, 0);
    std::uint8_t* h = header.data();
    const auto fileBlocks = static_cast<std::uint32_t>(tree.nodes.size());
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
        for (const IndexNode& node : tree.nodes) {
            encodeNode(node, keyWidth, block);
            out.write(kHeaderSize + (node.number - 1u) * blockSize, block);
        }
    });
    return tree;
}

bool patchPrimaryIndex(FileSystem& fs, const std::filesystem::path& path, IndexTree& tree,
                       const std::vector<IndexLeaf>& leaves, RollbackJournal& journal) {
    // Where each old leaf sits, and how far the old and new leaves agree from either end.
    struct OldLeaf {
        const IndexLeaf* leaf;
        std::size_t node;
        std::size_t slot;
    };
    std::vector<OldLeaf> old;
    std::size_t count = 0;
    for (const std::size_t n : tree.lowest) count += tree.nodes[n].entries.size();
    old.reserve(count);
    for (const std::size_t n : tree.lowest)
        for (std::size_t slot = 0; slot < tree.nodes[n].entries.size(); ++slot)
            old.push_back({&tree.nodes[n].entries[slot], n, slot});
    auto same = [](const IndexLeaf& a, const IndexLeaf& b) {
        return a.block == b.block && a.records == b.records && a.firstKey == b.firstKey;
    };
    std::size_t front = 0;
    while (front < old.size() && front < leaves.size() && same(*old[front].leaf, leaves[front]))
        ++front;
    std::size_t back = 0;
    while (back < old.size() - front && back < leaves.size() - front &&
           same(*old[old.size() - 1 - back].leaf, leaves[leaves.size() - 1 - back]))
        ++back;
    if (front == old.size() && front == leaves.size()) return true;
    if (old.empty()) return false;

    // The differing run has to lie in one lowest block, which has to keep room and entries.
    std::size_t node = 0, from = 0, to = 0;
    if (old.size() - back > front) {
        const OldLeaf& first = old[front];
        const OldLeaf& last = old[old.size() - back - 1];
        if (first.node != last.node) return false;
        node = first.node;
        from = first.slot;
        to = last.slot + 1;
    } else {
        const OldLeaf& neighbour = old[front > 0 ? front - 1 : 0];
        node = neighbour.node;
        from = to = front > 0 ? neighbour.slot + 1 : 0;
    }
    auto& entries = tree.nodes[node].entries;
    const std::size_t added = leaves.size() - back - front;
    const std::size_t size = entries.size() - (to - from) + added;
    const std::size_t capacity = (tree.blockSize - kBlockHeader) / tree.entrySize;
    if (size == 0 || size > capacity) return false;
    const std::size_t oldSize = entries.size();

    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(from),
                  entries.begin() + static_cast<std::ptrdiff_t>(to));
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(from),
                   leaves.begin() + static_cast<std::ptrdiff_t>(front),
                   leaves.begin() + static_cast<std::ptrdiff_t>(front + added));
    // Every block up to the root carries its child's first key and count.
    std::vector<std::size_t> touched = {node};
    for (std::size_t child = node; tree.nodes[child].parent != IndexNode::kNoParent;) {
        const IndexNode& c = tree.nodes[child];
        IndexLeaf& entry = tree.nodes[c.parent].entries[c.parentSlot];
        entry.firstKey = c.entries.front().firstKey;
        entry.records = countOf(c);
        child = c.parent;
        touched.push_back(child);
    }

    auto file = fs.open(path, FileAccess::ReadWrite);
    std::uint8_t h[kFixedHeader];
    if (file->read(0, h) != kFixedHeader) throwFileError(code::CorruptIndex, path.string());
    // The header counts the entries of every level; only the lowest block's count changed.
    put32(h + 0x06, static_cast<std::uint32_t>(get32(h + 0x06) + size - oldSize));
    journal.preserve(*file, 0, kFixedHeader);
    for (const std::size_t n : touched)
        journal.preserve(*file, tree.headerSize + (tree.nodes[n].number - 1u) * tree.blockSize,
                         tree.blockSize);
    journal.flush();
    const std::size_t keyWidth = tree.entrySize - kEntryTail;
    Bytes block(tree.blockSize);
    for (const std::size_t n : touched) {
        encodeNode(tree.nodes[n], keyWidth, block);
        file->write(tree.headerSize + (tree.nodes[n].number - 1u) * tree.blockSize, block);
    }
    file->write(0, std::span<const std::uint8_t>(h, kFixedHeader));
    file->sync();
    return true;
}

}  // namespace errlog::engine::paradox

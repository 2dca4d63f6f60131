#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "engine/file_io.h"
#include "engine/rollback_journal.h"
#include "engine/value.h"

namespace errlog::engine::paradox {

// One entry of the lowest index level: a .DB data block, its record count and the
// encoded key of its first record.
struct IndexLeaf {
    Bytes firstKey;
    std::uint16_t block = 0;
    std::uint16_t records = 0;
};

// Key field descriptors as in the .DB header: (type code, size byte) pairs.
struct KeyLayout {
    std::vector<std::pair<std::uint8_t, std::uint8_t>> descriptors;
    int keyWidth = 0;  // sum of the key fields' record widths
    int fileVersion = 12;
    std::uint8_t sortOrder = 0;
};

struct DbHeader;
// The key layout a .DB header describes.
KeyLayout keyLayoutOf(const DbHeader& header);

// One block of a .PX tree. Its entries reuse IndexLeaf: block is the child (a .DB block on
// level 1, else an index block) and records the child's count.
struct IndexNode {
    std::uint16_t number = 0;
    std::uint16_t next = 0;  // the blocks' chain, kept as found
    std::uint16_t prev = 0;
    std::vector<IndexLeaf> entries;
    static constexpr std::size_t kNoParent = static_cast<std::size_t>(-1);
    std::size_t parent = kNoParent;  // in IndexTree::nodes
    std::size_t parentSlot = 0;
};

// A .PX as it is on disk, so that a change can rewrite just the blocks it touches.
struct IndexTree {
    std::size_t headerSize = 0;
    std::size_t blockSize = 0;
    std::size_t entrySize = 0;
    std::vector<IndexNode> nodes;
    std::vector<std::size_t> lowest;  // the level-1 nodes in key order

    std::vector<IndexLeaf> leaves() const;
};

// Reads the .PX tree from its root. Throws EngineError CorruptIndex naming the file when the
// tree is inconsistent (bad root, levels, block numbers, cycles, sizes).
IndexTree readPrimaryIndexTree(File& file, const KeyLayout& layout);
// The lowest level in key order.
std::vector<IndexLeaf> readPrimaryIndex(File& file, const KeyLayout& layout);

// Where row index of a table of rows rows (in key order) lies: its .DB block, its slot there
// and the block's count as the index gives it, found by descending from the root through the
// entries' counts. Nothing when the counts do not add up (to rows at the root, to the parent's
// count in a child) or one stands at its ceiling. Throws CorruptIndex as the whole read does
// for a block out of shape.
struct IndexRowPlace {
    std::uint16_t block = 0;
    std::uint32_t slot = 0;
    std::uint32_t blockRecords = 0;
};
std::optional<IndexRowPlace> findRowInIndex(File& file, const KeyLayout& layout, std::uint32_t rows,
                                            std::uint32_t index);

// Writes a complete .PX for these leaves (as many levels as needed, blocks a quarter empty
// so later changes fit in place) to path, replacing it. Returns what it wrote.
IndexTree writePrimaryIndex(FileSystem& fs, const std::filesystem::path& path,
                            const KeyLayout& layout, const std::vector<IndexLeaf>& leaves);

// Turns the index at path, which tree describes, into one for leaves by rewriting only the
// blocks that change, their old bytes saved in journal first, and syncs it. Returns false,
// with nothing written and tree as it was, when the difference spans several blocks or would
// overflow or empty one: the caller then writes the whole index.
bool patchPrimaryIndex(FileSystem& fs, const std::filesystem::path& path, IndexTree& tree,
                       const std::vector<IndexLeaf>& leaves, RollbackJournal& journal);

}  // namespace errlog::engine::paradox

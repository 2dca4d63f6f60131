#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/file_io.h"
#include "engine/paradox/read_ahead.h"

namespace errlog::engine::paradox {

struct DbHeader;

// The 6-byte head of a data block, as stored.
struct BlockHead {
    std::uint16_t next = 0;
    std::uint16_t prev = 0;
    std::int16_t addDataSize = 0;
};

using BlockBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Reads data blocks of a .DB, decrypted, and keeps the most recently used ones: browsing
// reads the same few blocks over and over.
class BlockCache {
public:
    BlockCache(File& file, const DbHeader& header, std::size_t capacity = 16);

    // Block 1..fileBlocks, decrypted; bytes past the end of the file read as zeros.
    BlockBytes get(std::uint32_t number);
    // Replaces a block after it was written (plain bytes).
    void put(std::uint32_t number, std::vector<std::uint8_t> plain);

    // Records in a block, after checking its head against the record size, the block size
    // and what of the block the file holds. Throws CorruptDataBlock naming the file.
    std::uint32_t recordCount(const BlockHead& head, std::uint32_t number) const;
    // What is wrong with the head's record count, empty when nothing is, without throwing
    // and leaving its links alone. records is the count, else what of it the file holds (0
    // when the count itself is wrong).
    std::string countProblem(const BlockHead& head, std::uint32_t number,
                             std::uint32_t& records) const;
    static BlockHead headOf(std::span<const std::uint8_t> block);

    // The heads of all blocks 1..fileBlocks (index 0 unused), read in large sequential reads.
    std::vector<BlockHead> scanHeads();

    // The file grew (after an append): bounds follow the header again.
    void refreshBounds();
    // Another program changed the file: forget every block.
    void clear() {
        entries_.clear();
        ahead_.drop();
    }
    [[noreturn]] void corrupt() const;
    const std::string& fileName() const { return name_; }

private:
    struct Entry {
        std::uint32_t number = 0;
        std::uint64_t used = 0;
        BlockBytes bytes;
    };

    void put(std::uint32_t number, BlockBytes bytes);
    // Memory for a block about to be read: the least recently used block's when the cache
    // is full and nobody holds that one any more.
    std::shared_ptr<std::vector<std::uint8_t>> spare();
    std::vector<Entry>::iterator leastRecentlyUsed();
    // Fills block from the file, or from the blocks read ahead when a full read is under way.
    void load(std::uint32_t number, std::span<std::uint8_t> block);
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> bytes);

    File& file_;
    const DbHeader& header_;
    std::string name_;
    std::uint64_t fileSize_ = 0;
    std::size_t capacity_;
    std::uint64_t clock_ = 0;
    std::vector<Entry> entries_;
    // Blocks read in one go when a full read asks for them in turn, kept as stored (still
    // encrypted).
    ReadAhead ahead_;
};

}  // namespace errlog::engine::paradox

#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "engine/dbase/dbf_header.h"
#include "engine/file_io.h"
#include "engine/rollback_journal.h"
#include "engine/value.h"

namespace errlog::engine::dbase {

// The .DBT or .FPT beside a table: an array of blocks whose first holds the next free one.
// dBASE III memos end at 0x1A; dBASE IV and FoxPro memos carry their length in a block
// header (little-endian with the FF FF 08 00 mark in a .DBT, big-endian with a type in a
// .FPT). Block sizes come from the memo file's header (always 512 for dBASE III).
class MemoFile {
public:
    MemoFile(std::unique_ptr<File> file, MemoFormat format);

    MemoFormat format() const { return format_; }
    std::uint32_t blockSize() const { return blockSize_; }
    const std::filesystem::path& path() const { return file_->path(); }

    // The stored bytes of the memo starting at block, valid until the next call; throws
    // CorruptBlobFile naming the memo file when the block or the length it gives lies past
    // the file's end. Memos are read through a window of the file, since the rows read in
    // order point at memos in order.
    std::span<const std::uint8_t> read(std::uint32_t block);
    // Reads from the file again what the window holds: the caller lets go of the records
    // that pointed into it.
    void forgetReads() { window_.clear(); }

    // The block a memo added now would start at.
    std::uint32_t nextFreeBlock();
    // Adds data as stored (with its block header or end mark, text marking it as text in a
    // .FPT) to blocks, padded to whole blocks.
    void store(std::span<const std::uint8_t> data, bool text, Bytes& blocks) const;
    // Writes blocks at first, the next free block, and moves the header's next free block
    // past them. What is overwritten is saved in journal first.
    void writeBlocks(std::uint32_t first, std::span<const std::uint8_t> blocks,
                     RollbackJournal& journal);
    void sync() { file_->sync(); }

    // An empty memo file for a new table.
    static Bytes emptyFile(MemoFormat format, const std::string& tableStem);

private:
    [[noreturn]] void corrupt() const;
    // Up to length bytes at offset, fewer where the file ends.
    std::span<const std::uint8_t> bytesAt(std::uint64_t offset, std::size_t length);
    // The file's size, looked up again when end lies past what was known.
    std::uint64_t sizeReaching(std::uint64_t end);

    std::unique_ptr<File> file_;
    MemoFormat format_;
    std::uint32_t blockSize_ = 512;
    std::uint64_t knownSize_ = 0;
    Bytes window_;  // the file's bytes from windowStart_
    std::uint64_t windowStart_ = 0;
};

// The memos of one change, written after the last one together: one write and one header
// update however many rows the change holds.
class MemoAppend {
public:
    explicit MemoAppend(MemoFile& memo) : memo_(memo), first_(memo.nextFreeBlock()) {}

    // The first block data will have once written.
    std::uint32_t add(std::span<const std::uint8_t> data, bool text);
    bool empty() const { return blocks_.empty(); }
    // Writes what was added; nothing when nothing was.
    void write(RollbackJournal& journal);

private:
    MemoFile& memo_;
    std::uint32_t first_;
    Bytes blocks_;
};

}  // namespace errlog::engine::dbase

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

    // The stored bytes of the memo starting at block; throws CorruptBlobFile naming the memo
    // file when the block or the length it gives lies past the file's end.
    Bytes read(std::uint32_t block);

    // Writes data as a new memo after the last one (text marks it as text in a .FPT) and
    // returns its first block; the header's next free block moves past it. What is
    // overwritten is saved in journal first.
    std::uint32_t append(std::span<const std::uint8_t> data, bool text, RollbackJournal& journal);
    void sync() { file_->sync(); }

    // An empty memo file for a new table.
    static Bytes emptyFile(MemoFormat format, const std::string& tableStem);

private:
    [[noreturn]] void corrupt() const;
    std::uint32_t nextFreeBlock();

    std::unique_ptr<File> file_;
    MemoFormat format_;
    std::uint32_t blockSize_ = 512;
};

}  // namespace errlog::engine::dbase

#include "engine/dbase/memo_file.h"

#include <algorithm>

#include "engine/byte_order.h"
#include "engine/engine_error.h"

namespace errlog::engine::dbase {

namespace {

constexpr std::uint32_t kHeaderSize = 512;
constexpr std::uint32_t kDbt3BlockSize = 512;
constexpr std::uint32_t kFptBlockSize = 64;  // FoxPro's default
constexpr std::uint8_t kDbt4Mark[4] = {0xFF, 0xFF, 0x08, 0x00};
constexpr std::uint32_t kBlockHeaderSize = 8;
constexpr std::uint8_t kDbt4TextEnd = 0x1F;
constexpr std::uint32_t kFptPicture = 0;
constexpr std::uint32_t kFptText = 1;
// dBASE III memos are read a piece at a time until their end mark.
constexpr std::size_t kReadChunk = 4096;

std::uint16_t getU16BigEndian(std::span<const std::uint8_t> b, std::size_t offset) {
    return static_cast<std::uint16_t>(b[offset] << 8 | b[offset + 1]);
}

}  // namespace

MemoFile::MemoFile(std::unique_ptr<File> file, MemoFormat format)
    : file_(std::move(file)), format_(format) {
    std::uint8_t header[32] = {};
    const auto got = file_->read(0, header);
    if (got < sizeof header) corrupt();
    if (format_ == MemoFormat::Fpt) {
        blockSize_ = getU16BigEndian(header, 6);
    } else if (format_ == MemoFormat::Dbt4) {
        blockSize_ = getU16(header, 20);
        if (blockSize_ == 0) blockSize_ = kDbt3BlockSize;
    }
    if (blockSize_ == 0) corrupt();
}

void MemoFile::corrupt() const {
    throwFileError(code::CorruptBlobFile, file_->path().string());
}

Bytes MemoFile::read(std::uint32_t block) {
    const std::uint64_t start = std::uint64_t{block} * blockSize_;
    const std::uint64_t size = file_->size();
    if (block == 0 || (format_ == MemoFormat::Fpt && start < kHeaderSize)) corrupt();
    if (start >= size) corrupt();

    std::uint8_t head[kBlockHeaderSize] = {};
    const auto got = file_->read(start, head);
    const bool counted = format_ == MemoFormat::Fpt ||
                         (got == kBlockHeaderSize && std::equal(kDbt4Mark, kDbt4Mark + 4, head));
    if (counted) {
        if (got < kBlockHeaderSize) corrupt();
        const std::uint64_t length = format_ == MemoFormat::Fpt
                                         ? getU32BigEndian(head, 4)
                                         : std::uint64_t{getU32(head, 4)} - kBlockHeaderSize;
        if (format_ != MemoFormat::Fpt && getU32(head, 4) < kBlockHeaderSize) corrupt();
        if (start + kBlockHeaderSize + length > size) corrupt();
        Bytes data(static_cast<std::size_t>(length));
        file_->read(start + kBlockHeaderSize, data);
        return data;
    }
    // dBASE III: the text runs to the first 0x1A, or to the end of the file.
    Bytes data;
    for (std::uint64_t at = start; at < size; at += kReadChunk) {
        std::uint8_t chunk[kReadChunk];
        const auto n = file_->read(at, chunk);
        const auto end = std::find(chunk, chunk + n, kEndOfFile);
        data.insert(data.end(), chunk, end);
        if (end != chunk + n || n < kReadChunk) break;
    }
    return data;
}

std::uint32_t MemoFile::nextFreeBlock() {
    std::uint8_t head[4] = {};
    if (file_->read(0, head) < 4) corrupt();
    const std::uint32_t next =
        format_ == MemoFormat::Fpt ? getU32BigEndian(head, 0) : getU32(head, 0);
    // Never below what the file already holds, whatever a damaged header says.
    const std::uint64_t used = (file_->size() + blockSize_ - 1) / blockSize_;
    const std::uint64_t first = (kHeaderSize + blockSize_ - 1) / blockSize_;
    return static_cast<std::uint32_t>(std::max<std::uint64_t>({next, used, first}));
}

std::uint32_t MemoFile::append(std::span<const std::uint8_t> data, bool text,
                               RollbackJournal& journal) {
    const std::uint32_t block = nextFreeBlock();
    Bytes stored;
    if (format_ == MemoFormat::Dbt3) {
        stored.assign(data.begin(), data.end());
        stored.push_back(kEndOfFile);
        stored.push_back(kEndOfFile);
    } else {
        stored.resize(kBlockHeaderSize);
        if (format_ == MemoFormat::Fpt) {
            putU32BigEndian(stored, 0, text ? kFptText : kFptPicture);
            putU32BigEndian(stored, 4, static_cast<std::uint32_t>(data.size()));
        } else {
            std::copy_n(kDbt4Mark, 4, stored.begin());
            putU32(stored, 4, static_cast<std::uint32_t>(data.size() + kBlockHeaderSize));
        }
        stored.insert(stored.end(), data.begin(), data.end());
        // dBASE IV ends the text with 0x1F too, which readers that take the length for the
        // text's alone rely on.
        if (format_ == MemoFormat::Dbt4) stored.push_back(kDbt4TextEnd);
    }
    const std::uint64_t blocks = (stored.size() + blockSize_ - 1) / blockSize_;
    stored.resize(static_cast<std::size_t>(blocks * blockSize_), 0);
    if (block + blocks > 0xFFFFFFFFu) throwFileError(code::TableFull, path().string());

    journal.preserve(*file_, 0, 4);
    journal.flush();
    file_->write(std::uint64_t{block} * blockSize_, stored);
    std::uint8_t next[4];
    const auto after = static_cast<std::uint32_t>(block + blocks);
    if (format_ == MemoFormat::Fpt)
        putU32BigEndian(next, 0, after);
    else
        putU32(next, 0, after);
    file_->write(0, next);
    return block;
}

Bytes MemoFile::emptyFile(MemoFormat format, const std::string& tableStem) {
    Bytes b(kHeaderSize, 0);
    if (format == MemoFormat::Fpt) {
        putU32BigEndian(b, 0, kHeaderSize / kFptBlockSize);
        b[6] = static_cast<std::uint8_t>(kFptBlockSize >> 8);
        b[7] = static_cast<std::uint8_t>(kFptBlockSize);
        return b;
    }
    putU32(b, 0, 1);
    if (format == MemoFormat::Dbt4) {
        // The table's name at 8 and the block size at 20, as dBASE IV writes them.
        std::copy_n(tableStem.begin(), std::min<std::size_t>(tableStem.size(), 8), b.begin() + 8);
        putU16(b, 20, static_cast<std::uint16_t>(kDbt3BlockSize));
    }
    return b;
}

}  // namespace errlog::engine::dbase

#include "engine/dbase/memo_file.h"

#include <algorithm>
#include <cstring>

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
// Enough for the memos of many rows; a dBASE III memo longer than this is looked for in
// twice as much, and so on.
constexpr std::size_t kWindowBytes = 256 * 1024;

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

std::uint64_t MemoFile::sizeReaching(std::uint64_t end) {
    if (end > knownSize_) knownSize_ = file_->size();
    return knownSize_;
}

std::span<const std::uint8_t> MemoFile::bytesAt(std::uint64_t offset, std::size_t length) {
    const std::uint64_t windowEnd = windowStart_ + window_.size();
    if (window_.empty() || offset < windowStart_ || offset + length > windowEnd) {
        // A window, or what is left of the file as far as it is known.
        const std::uint64_t left = knownSize_ > offset ? knownSize_ - offset : 0;
        window_.resize(std::max<std::size_t>(length, std::min<std::uint64_t>(kWindowBytes, left)));
        window_.resize(file_->read(offset, window_));
        windowStart_ = offset;
    }
    const auto from = static_cast<std::size_t>(offset - windowStart_);
    return std::span<const std::uint8_t>(window_).subspan(from,
                                                          std::min(length, window_.size() - from));
}

std::span<const std::uint8_t> MemoFile::read(std::uint32_t block) {
    const std::uint64_t start = std::uint64_t{block} * blockSize_;
    if (block == 0 || (format_ == MemoFormat::Fpt && start < kHeaderSize)) corrupt();
    if (start >= sizeReaching(start + 1)) corrupt();

    const auto head = bytesAt(start, kBlockHeaderSize);
    const bool counted =
        format_ == MemoFormat::Fpt ||
        (head.size() == kBlockHeaderSize && std::equal(kDbt4Mark, kDbt4Mark + 4, head.begin()));
    if (counted) {
        if (head.size() < kBlockHeaderSize) corrupt();
        if (format_ != MemoFormat::Fpt && getU32(head, 4) < kBlockHeaderSize) corrupt();
        const std::uint64_t length = format_ == MemoFormat::Fpt
                                         ? getU32BigEndian(head, 4)
                                         : std::uint64_t{getU32(head, 4)} - kBlockHeaderSize;
        const std::uint64_t end = start + kBlockHeaderSize + length;
        if (end > sizeReaching(end)) corrupt();
        const auto data = bytesAt(start + kBlockHeaderSize, static_cast<std::size_t>(length));
        if (data.size() < length) corrupt();  // cut short since its size was looked up
        return data;
    }
    // dBASE III: the text runs to the first 0x1A, or to the end of the file. The rest of
    // the window is looked through first.
    const std::uint64_t windowEnd = windowStart_ + window_.size();
    std::size_t want = start >= windowStart_ && start < windowEnd
                           ? static_cast<std::size_t>(windowEnd - start)
                           : kWindowBytes;
    for (;; want = std::max(want * 2, kWindowBytes)) {
        const auto text = bytesAt(start, want);
        const auto* mark =
            static_cast<const std::uint8_t*>(std::memchr(text.data(), kEndOfFile, text.size()));
        if (mark) return text.first(static_cast<std::size_t>(mark - text.data()));
        if (text.size() < want) return text;
    }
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

void MemoFile::store(std::span<const std::uint8_t> data, bool text, Bytes& blocks) const {
    const std::size_t at = blocks.size();
    if (format_ == MemoFormat::Dbt3) {
        blocks.insert(blocks.end(), data.begin(), data.end());
        blocks.push_back(kEndOfFile);
        blocks.push_back(kEndOfFile);
    } else {
        blocks.resize(at + kBlockHeaderSize);
        const auto head = std::span<std::uint8_t>(blocks).subspan(at);
        if (format_ == MemoFormat::Fpt) {
            putU32BigEndian(head, 0, text ? kFptText : kFptPicture);
            putU32BigEndian(head, 4, static_cast<std::uint32_t>(data.size()));
        } else {
            std::copy_n(kDbt4Mark, 4, head.begin());
            putU32(head, 4, static_cast<std::uint32_t>(data.size() + kBlockHeaderSize));
        }
        blocks.insert(blocks.end(), data.begin(), data.end());
        // dBASE IV ends the text with 0x1F too, which readers that take the length for the
        // text's alone rely on.
        if (format_ == MemoFormat::Dbt4) blocks.push_back(kDbt4TextEnd);
    }
    const std::uint64_t count = (blocks.size() - at + blockSize_ - 1) / blockSize_;
    blocks.resize(static_cast<std::size_t>(at + count * blockSize_), 0);
}

void MemoFile::writeBlocks(std::uint32_t first, std::span<const std::uint8_t> blocks,
                           RollbackJournal& journal) {
    const std::uint64_t after = first + blocks.size() / blockSize_;
    if (after > 0xFFFFFFFFu) throwFileError(code::TableFull, path().string());
    journal.preserve(*file_, 0, 4);
    journal.flush();
    forgetReads();
    file_->write(std::uint64_t{first} * blockSize_, blocks);
    std::uint8_t next[4];
    if (format_ == MemoFormat::Fpt)
        putU32BigEndian(next, 0, static_cast<std::uint32_t>(after));
    else
        putU32(next, 0, static_cast<std::uint32_t>(after));
    file_->write(0, next);
}

std::uint32_t MemoAppend::add(std::span<const std::uint8_t> data, bool text) {
    const std::uint64_t block = first_ + blocks_.size() / memo_.blockSize();
    memo_.store(data, text, blocks_);
    // A block past what a pointer holds is refused by write, before a record names it.
    return static_cast<std::uint32_t>(block);
}

void MemoAppend::write(RollbackJournal& journal) {
    if (!blocks_.empty()) memo_.writeBlocks(first_, blocks_, journal);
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

#include "engine/paradox/block_cache.h"

#include <algorithm>

#include "engine/byte_order.h"
#include "engine/engine_error.h"
#include "engine/paradox/cipher.h"
#include "engine/paradox/paradox_header.h"

namespace errlog::engine::paradox {

namespace {
constexpr std::size_t kChunk = 256;  // encryption works on 256-byte chunks
constexpr std::uint64_t kScanWindow = 1 << 20;
constexpr std::uint32_t kAheadBytes = 256 << 10;
}  // namespace

BlockCache::BlockCache(File& file, const DbHeader& header, std::size_t capacity)
    : file_(file),
      header_(header),
      name_(file.path().string()),
      capacity_(capacity),
      ahead_(std::max<std::size_t>(1, header.blockSize), kAheadBytes) {
    refreshBounds();
}

void BlockCache::refreshBounds() {
    fileSize_ = file_.size();
    ahead_.drop();
}

void BlockCache::corrupt() const {
    throwFileError(code::CorruptDataBlock, name_);
}

BlockHead BlockCache::headOf(std::span<const std::uint8_t> block) {
    return {getU16(block, 0), getU16(block, 2), getS16(block, 4)};
}

std::uint32_t BlockCache::recordCount(const BlockHead& head, std::uint32_t number) const {
    if (head.next > header_.fileBlocks || head.prev > header_.fileBlocks) corrupt();
    std::uint32_t records = 0;
    if (!countProblem(head, number, records).empty()) corrupt();
    return records;
}

std::string BlockCache::countProblem(const BlockHead& head, std::uint32_t number,
                                     std::uint32_t& records) const {
    records = 0;
    if (head.addDataSize >= 0) {
        if (head.addDataSize % header_.recordSize != 0)
            return "its size field " + std::to_string(head.addDataSize) +
                   " is not a whole number of records";
        const auto count = static_cast<std::uint32_t>(head.addDataSize / header_.recordSize) + 1;
        if (count > header_.blockCapacity())
            return "it says it holds " + std::to_string(count) + " records, more than the " +
                   std::to_string(header_.blockCapacity()) + " it has room for";
        records = count;
    }
    // The records must be in the file; only the unused rest of a block may be missing.
    const std::uint64_t start = header_.blockOffset(number);
    const std::uint64_t available = fileSize_ > start ? fileSize_ - start : 0;
    std::uint64_t needed = 6 + static_cast<std::uint64_t>(records) * header_.recordSize;
    if (header_.key != 0) needed = (needed + kChunk - 1) / kChunk * kChunk;
    if (needed > available) {
        const std::uint32_t whole =
            available < 6 ? 0 : static_cast<std::uint32_t>((available - 6) / header_.recordSize);
        records = std::min(records, whole);
        return "the file ends inside its records";
    }
    return {};
}

BlockBytes BlockCache::get(std::uint32_t number) {
    if (number == 0 || number > header_.fileBlocks) corrupt();
    ++clock_;
    for (auto& e : entries_) {
        if (e.number == number) {
            e.used = clock_;
            return e.bytes;
        }
    }
    auto block = spare();
    load(number, *block);
    if (header_.key != 0) decryptDataBlock(*block, header_.key, number);
    BlockBytes bytes = std::move(block);
    put(number, bytes);
    return bytes;
}

std::vector<BlockCache::Entry>::iterator BlockCache::leastRecentlyUsed() {
    return std::min_element(entries_.begin(), entries_.end(),
                            [](const Entry& a, const Entry& b) { return a.used < b.used; });
}

std::shared_ptr<std::vector<std::uint8_t>> BlockCache::spare() {
    if (entries_.size() == capacity_) {
        auto oldest = leastRecentlyUsed();
        // Nobody else holds it: its memory takes the next block, as a full read goes through
        // block after block.
        if (oldest->bytes.use_count() == 1 && oldest->bytes->size() == header_.blockSize) {
            oldest->number = 0;
            return std::const_pointer_cast<std::vector<std::uint8_t>>(std::move(oldest->bytes));
        }
    }
    return std::make_shared<std::vector<std::uint8_t>>(header_.blockSize);
}

std::size_t BlockCache::readAt(std::uint64_t offset, std::span<std::uint8_t> bytes) {
    const std::size_t got = file_.read(offset, bytes);
    // Less than the size known says: the file was cut short since, and the checks of what
    // the file holds must know it.
    if (got < bytes.size() && offset + got < fileSize_) fileSize_ = file_.size();
    return got;
}

void BlockCache::load(std::uint32_t number, std::span<std::uint8_t> block) {
    const std::uint64_t offset = header_.blockOffset(number);
    const bool ahead =
        ahead_.take(offset, block, [this](std::uint64_t at, std::span<std::uint8_t> window) {
            // Bytes past the end of the file read as zeros, as a single block's do.
            const std::size_t got = readAt(at, window);
            std::fill(window.begin() + static_cast<std::ptrdiff_t>(got), window.end(),
                      std::uint8_t{0});
            return true;
        });
    if (!ahead) {
        const std::size_t got = readAt(offset, block);
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(got), block.end(), std::uint8_t{0});
    }
}

void BlockCache::put(std::uint32_t number, std::vector<std::uint8_t> plain) {
    // A block written since it was read ahead must not come back from there.
    if (ahead_.holds(header_.blockOffset(number), header_.blockSize)) ahead_.drop();
    put(number, std::make_shared<const std::vector<std::uint8_t>>(std::move(plain)));
}

void BlockCache::put(std::uint32_t number, BlockBytes bytes) {
    ++clock_;
    for (auto& e : entries_) {
        if (e.number == number) {
            e = {number, clock_, std::move(bytes)};
            return;
        }
    }
    if (entries_.size() < capacity_) {
        entries_.push_back({number, clock_, std::move(bytes)});
        return;
    }
    auto oldest = leastRecentlyUsed();
    *oldest = {number, clock_, std::move(bytes)};
}

std::vector<BlockHead> BlockCache::scanHeads() {
    const std::uint32_t count = header_.fileBlocks;
    const std::uint32_t blockSize = header_.blockSize;
    std::vector<BlockHead> heads(count + 1);
    const std::size_t headBytes = header_.key != 0 ? kChunk : 6;
    std::vector<std::uint8_t> first(headBytes);
    auto take = [&](std::uint32_t number, std::span<const std::uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(headBytes),
                  first.begin());
        if (header_.key != 0) decryptDataBlock(first, header_.key, number);
        heads[number] = headOf(first);
    };

    if (blockSize <= 8192) {
        // Small blocks: whole windows of blocks in one read each.
        const std::uint32_t perWindow =
            std::max<std::uint32_t>(1, static_cast<std::uint32_t>(kScanWindow / blockSize));
        std::vector<std::uint8_t> window;
        for (std::uint32_t n = 1; n <= count; n += perWindow) {
            const std::uint32_t blocks = std::min(perWindow, count - n + 1);
            window.assign(static_cast<std::size_t>(blocks) * blockSize, 0);
            file_.read(header_.blockOffset(n), window);
            for (std::uint32_t i = 0; i < blocks; ++i)
                take(n + i, std::span<const std::uint8_t>(window).subspan(
                                static_cast<std::size_t>(i) * blockSize, headBytes));
        }
    } else {
        // Large blocks: reading them whole would move far more bytes than the heads need.
        std::vector<std::uint8_t> bytes(headBytes);
        for (std::uint32_t n = 1; n <= count; ++n) {
            std::fill(bytes.begin(), bytes.end(), 0);
            file_.read(header_.blockOffset(n), bytes);
            take(n, bytes);
        }
    }
    return heads;
}

}  // namespace errlog::engine::paradox

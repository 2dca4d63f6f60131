#include "engine/paradox/table_change.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/engine_error.h"
#include "engine/paradox/cipher.h"
#include "engine/paradox/paradox_bytes.h"

namespace errlog::engine::paradox {

namespace {
constexpr std::uint32_t kMaxBlocks = 0xFFFF;  // block numbers are 16-bit
}

TableChange::TableChange(BlockCache& blocks, const DbHeader& header)
    : cache_(blocks), header_(header), oldFileBlocks_(header.fileBlocks) {}

void TableChange::tooBig() const {
    throw EngineError(code::InvalidParameter, {{code::ContextTable, cache_.fileName()}});
}

std::vector<std::uint8_t>& TableChange::block(std::uint16_t number) {
    auto it = changed_.find(number);
    if (it != changed_.end()) return it->second;
    if (number == 0 || number > oldFileBlocks_) cache_.corrupt();
    const BlockBytes bytes = cache_.get(number);
    cache_.recordCount(BlockCache::headOf(*bytes), number);  // checks the head
    return changed_.emplace(number, *bytes).first->second;
}

std::uint32_t TableChange::records(std::uint16_t number) {
    const auto& b = block(number);
    const std::int32_t add = getS16(b, 4);
    return add < 0 ? 0 : static_cast<std::uint32_t>(add / header_.recordSize) + 1;
}

void TableChange::setRecords(std::vector<std::uint8_t>& b, std::uint32_t records) const {
    const auto size = static_cast<std::int32_t>(header_.recordSize);
    putU16(b, 4, static_cast<std::uint16_t>((static_cast<std::int32_t>(records) - 1) * size));
}

std::span<std::uint8_t> TableChange::record(std::uint16_t number, std::uint32_t slot) {
    return std::span<std::uint8_t>(block(number))
        .subspan(6 + static_cast<std::size_t>(slot) * header_.recordSize, header_.recordSize);
}

void TableChange::removeRecord(std::uint16_t number, std::uint32_t slot) {
    const std::uint32_t count = records(number);
    if (slot >= count) cache_.corrupt();
    auto& b = block(number);
    const std::size_t size = header_.recordSize;
    const auto at = b.begin() + static_cast<std::ptrdiff_t>(6 + slot * size);
    const auto end = b.begin() + static_cast<std::ptrdiff_t>(6 + count * size);
    std::copy(at + static_cast<std::ptrdiff_t>(size), end, at);
    std::fill(end - static_cast<std::ptrdiff_t>(size), end, std::uint8_t{0});
    // An emptied block stays in the chain: the format allows empty blocks, and block 1 is
    // never given up.
    setRecords(b, count - 1);
    --header_.numRecords;
}

std::uint16_t TableChange::newBlock() {
    if (header_.fileBlocks >= kMaxBlocks) tooBig();
    const auto number = static_cast<std::uint16_t>(header_.fileBlocks + 1);
    header_.fileBlocks = number;
    auto& b = changed_[number];
    b.assign(header_.blockSize, 0);
    setRecords(b, 0);
    return number;
}

std::uint16_t TableChange::addFirstBlock() {
    const std::uint16_t number = newBlock();
    header_.firstBlock = number;
    header_.lastBlock = number;
    return number;
}

RecordPlace TableChange::insertRecord(std::uint16_t number, std::uint32_t slot,
                                      std::span<const std::uint8_t> record) {
    if (header_.numRecords == std::numeric_limits<std::uint32_t>::max()) tooBig();
    const std::uint32_t capacity = header_.blockCapacity();
    const std::size_t size = header_.recordSize;
    std::uint32_t count = records(number);
    if (slot > count) cache_.corrupt();
    RecordPlace place{number, slot};
    if (count == capacity) {
        const std::uint16_t added = newBlock();
        auto& from = block(number);
        auto& to = block(added);
        // Appending at the end of the table keeps the old block full; anywhere else the
        // records are shared so both blocks have room for more.
        const bool atEnd = slot == capacity && number == header_.lastBlock;
        const std::uint32_t keep = atEnd ? capacity : capacity / 2;
        const std::uint32_t moved = capacity - keep;
        const auto first = from.begin() + static_cast<std::ptrdiff_t>(6 + keep * size);
        const auto last = from.begin() + static_cast<std::ptrdiff_t>(6 + capacity * size);
        std::copy(first, last, to.begin() + 6);
        std::fill(first, last, std::uint8_t{0});
        const std::uint16_t next = getU16(from, 0);
        putU16(to, 0, next);
        putU16(to, 2, number);
        putU16(from, 0, added);
        setRecords(from, keep);
        setRecords(to, moved);
        if (next != 0)
            putU16(block(next), 2, added);
        else
            header_.lastBlock = added;
        splits_.emplace_back(added, number);
        if (slot > keep || slot == capacity) place = {added, slot - keep};
        count = records(place.block);
    }
    auto& b = block(place.block);
    const auto at = b.begin() + static_cast<std::ptrdiff_t>(6 + place.slot * size);
    const auto end = b.begin() + static_cast<std::ptrdiff_t>(6 + count * size);
    std::copy_backward(at, end, end + static_cast<std::ptrdiff_t>(size));
    std::copy(record.begin(), record.end(), at);
    setRecords(b, count + 1);
    ++header_.numRecords;
    return place;
}

void TableChange::write(File& file, RollbackJournal& journal) {
    journal.preserve(file, 0, kFixedHeaderEnd);
    for (const auto& [number, bytes] : changed_)
        if (number <= oldFileBlocks_)
            journal.preserve(file, header_.blockOffset(number), header_.blockSize);
    journal.flush();

    std::vector<std::uint8_t> sealed;
    for (const auto& [number, bytes] : changed_) {
        const std::vector<std::uint8_t>* out = &bytes;
        if (header_.key != 0) {
            sealed = bytes;
            encryptDataBlock(sealed, header_.key, number);
            out = &sealed;
        }
        file.write(header_.blockOffset(number), *out);
    }
    header_.storeCounts();
    file.write(0, std::span<const std::uint8_t>(header_.bytes).first(kFixedHeaderEnd));
    file.sync();
}

}  // namespace errlog::engine::paradox

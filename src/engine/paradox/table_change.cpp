#include "engine/paradox/table_change.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/byte_order.h"
#include "engine/engine_error.h"
#include "engine/paradox/cipher.h"
#include "engine/paradox/table_limits.h"

namespace errlog::engine::paradox {

TableChange::TableChange(BlockCache& blocks, const DbHeader& header)
    : cache_(blocks), header_(header), oldFileBlocks_(header.fileBlocks) {}

void TableChange::tooBig() const {
    throwTableFull(cache_.fileName(), header_.recordSize, header_.blockSize);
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
    setRecords(b, count - 1);
    --header_.numRecords;
    if (count == 1) giveUpEmpty(number);
}

void TableChange::giveUpEmpty(std::uint16_t number) {
    auto& b = block(number);
    const std::uint16_t next = getU16(b, 0);
    const std::uint16_t prev = getU16(b, 2);
    if (next != 0 && getU16(block(next), 2) != number) cache_.corrupt();
    if (number == header_.firstBlock) {
        if (next == 0) return;  // the table's only block stays, empty
        auto& from = block(next);
        const std::uint32_t moved = records(next);
        const auto bytes = static_cast<std::ptrdiff_t>(moved * header_.recordSize);
        std::copy(from.begin() + 6, from.begin() + 6 + bytes, b.begin() + 6);
        setRecords(b, moved);
        const std::uint16_t after = getU16(from, 0);
        if (after != 0 && getU16(block(after), 2) != next) cache_.corrupt();
        putU16(b, 0, after);
        if (after != 0)
            putU16(block(after), 2, number);
        else
            header_.lastBlock = number;
        release(next);
        return;
    }
    if (prev == 0 || getU16(block(prev), 0) != number) cache_.corrupt();
    putU16(block(prev), 0, next);
    if (next != 0)
        putU16(block(next), 2, prev);
    else
        header_.lastBlock = prev;
    release(number);
}

void TableChange::release(std::uint16_t number) {
    auto& b = block(number);
    std::fill(b.begin(), b.end(), std::uint8_t{0});
    putU16(b, 0, header_.firstFreeBlock);
    setRecords(b, 0);
    header_.firstFreeBlock = number;
    unlinked_.push_back(number);
}

std::uint16_t TableChange::reuseFreeBlock() {
    const std::uint16_t number = header_.firstFreeBlock;
    // One given up by this change waits for the next, so no block changes role twice in one.
    if (number == 0 || changed_.count(number)) return 0;
    // The list comes from the file: a block is taken only when it is plainly free, else
    // the list is dropped and its blocks stay unused.
    const bool plainlyFree = number <= oldFileBlocks_ && number != header_.firstBlock &&
                             number != header_.lastBlock && records(number) == 0;
    if (!plainlyFree) {
        header_.firstFreeBlock = 0;
        return 0;
    }
    auto& b = block(number);
    const std::uint16_t next = getU16(b, 0);
    header_.firstFreeBlock = next <= oldFileBlocks_ ? next : 0;
    std::fill(b.begin(), b.end(), std::uint8_t{0});
    setRecords(b, 0);
    return number;
}

std::uint16_t TableChange::newBlock(bool reuseFree) {
    if (const std::uint16_t reused = reuseFree ? reuseFreeBlock() : 0; reused != 0) return reused;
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

bool TableChange::inFileOrder(std::uint16_t number) {
    const auto& b = block(number);
    const std::uint16_t next = getU16(b, 0);
    return getU16(b, 2) == number - 1u &&
           (next == number + 1u || (next == 0 && number == header_.fileBlocks));
}

RecordPlace TableChange::insertRecord(std::uint16_t number, std::uint32_t slot,
                                      std::span<const std::uint8_t> record) {
    if (header_.numRecords == std::numeric_limits<std::uint32_t>::max()) tooBig();
    const std::uint32_t capacity = header_.blockCapacity();
    const std::size_t size = header_.recordSize;
    std::uint32_t count = records(number);
    if (slot > count) cache_.corrupt();
    RecordPlace place{number, slot};
    // Readers find a row of an unkeyed table by arithmetic when all its blocks are full and
    // linked in file order (see RowMap). So that a chain out of file order never looks like
    // that, an insert leaves room in every block out of file order, and the end of the table
    // grows into a block past the file's end rather than a freed one.
    const bool unkeyed = !header_.keyed();
    const bool split = count == capacity || (unkeyed && count > 0 && count + 1 == capacity &&
                                             !inFileOrder(number));
    if (split) {
        // Adding at the end of the table keeps the old block as it is; anywhere else the
        // records are shared so both blocks have room for more.
        const bool atEnd = slot == count && number == header_.lastBlock;
        const std::uint16_t added = newBlock(!(atEnd && unkeyed));
        auto& from = block(number);
        auto& to = block(added);
        const std::uint32_t keep = atEnd ? count : count / 2;
        const std::uint32_t moved = count - keep;
        const auto first = from.begin() + static_cast<std::ptrdiff_t>(6 + keep * size);
        const auto last = from.begin() + static_cast<std::ptrdiff_t>(6 + count * size);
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
        if (slot > keep || slot == count) place = {added, slot - keep};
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

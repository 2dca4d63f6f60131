#include "engine/paradox/paradox_table.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>

#include "engine/byte_order.h"
#include "engine/engine_error.h"
#include "engine/paradox/cipher.h"
#include "engine/paradox/field_codec.h"
#include "engine/paradox/lock_bytes.h"
#include "engine/paradox/table_limits.h"
#include "engine/paradox/validity_file.h"
#include "engine/paradox/write_refusal.h"
#include "engine/rollback_journal.h"

namespace errlog::engine::paradox {

namespace {

// Row locks live far past the table's other locks, one byte per row, chosen by a hash of
// the row's key (or of its bytes when unkeyed): a collision only makes a row look locked.
constexpr std::uint64_t kRowLockBase = std::uint64_t{1} << 62;
constexpr std::uint64_t kRowLockSpan = std::uint64_t{1} << 60;

std::uint64_t fnv1a(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (const auto b : bytes) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

// What looks damaged may be a change by a program that takes none of our locks, caught half
// written: it is read again this many times, a pause apart, before it counts as damage.
constexpr int kReadAttempts = 10;
constexpr auto kRereadPause = std::chrono::milliseconds(20);

bool looksDamaged(std::uint16_t c) {
    return c == code::CorruptHeader || c == code::CorruptDataBlock || c == code::CorruptBlobFile ||
           c == code::CorruptIndex;
}

[[noreturn]] void throwInUse(const std::string& table) {
    throw EngineError(code::TableInUse, {{code::ContextTable, table}});
}

// Waits until nobody stands in line, for a moment only: newcomers queue up behind.
bool lineEmptyWithin(File& file, std::uint64_t line, std::chrono::milliseconds wait) {
    if (!lockWithin(file, line, 1, true, wait)) return false;
    file.unlock(line, 1);
    return true;
}

// Takes the byte at offset, standing in line while it waits. A writer lets those already in
// line go first; readers keep nobody out of reading, and may have the file open for reading
// only, where no exclusive lock can be asked.
bool lockInTurn(File& file, std::uint64_t offset, bool exclusive, std::uint64_t line,
                std::chrono::milliseconds wait) {
    bool nobodyInLine = true;
    if (exclusive) {
        nobodyInLine = file.tryLock(line, 1, true);
        if (nobodyInLine) file.unlock(line, 1);
    }
    if (nobodyInLine && file.tryLock(offset, 1, exclusive)) return true;
    if (!lockWithin(file, line, 1, false, wait)) return false;
    const bool locked = lockWithin(file, offset, 1, exclusive, wait);
    file.unlock(line, 1);
    return locked;
}

void lockForReading(File& file, const std::string& table, std::chrono::milliseconds wait) {
    if (!lockInTurn(file, kReadGateOffset, false, kReadersLineOffset, wait)) throwInUse(table);
    const bool locked = lockWithin(file, kReadLockOffset, 1, false, wait);
    file.unlock(kReadGateOffset, 1);
    if (!locked) throwInUse(table);
}

void lockForWriting(File& file, const std::string& table, std::chrono::milliseconds wait) {
    // Readers kept waiting by the change before go first.
    if (!lineEmptyWithin(file, kReadersLineOffset, wait) ||
        !lockWithin(file, kReadGateOffset, 1, true, wait))
        throwInUse(table);
    if (!lockWithin(file, kReadLockOffset, 1, true, wait)) {
        file.unlock(kReadGateOffset, 1);
        throwInUse(table);
    }
}

void unlockReaders(File& file) {
    file.unlock(kReadLockOffset, 1);
    file.unlock(kReadGateOffset, 1);
}

DbHeader readHeaderHeld(File& file, std::chrono::milliseconds wait) {
    lockForReading(file, file.path().string(), wait);
    try {
        DbHeader header = readDbHeader(file);
        unlockReaders(file);
        return header;
    } catch (...) {
        unlockReaders(file);
        throw;
    }
}

// The .PX leaves of a chain: the first key and the count of each block with records.
std::vector<IndexLeaf> leavesOfChain(BlockCache& blocks, const std::vector<ChainEntry>& chain,
                                     std::size_t keyWidth) {
    std::vector<IndexLeaf> leaves;
    for (const auto& e : chain) {
        if (e.records == 0) continue;
        const BlockBytes block = blocks.get(e.block);
        leaves.push_back(
            {Bytes(block->begin() + 6, block->begin() + 6 + static_cast<std::ptrdiff_t>(keyWidth)),
             e.block, static_cast<std::uint16_t>(e.records)});
    }
    return leaves;
}

// Rolls back a change a crash cut short; the caller keeps writers and readers out. The .PX
// may already describe the change, so a keyed table's is written again from the blocks at
// once: other programs never meet the table without its index. The change counter moves on,
// so that every open of the table reads it all again. Returns true when it rolled back.
bool recoverChange(FileSystem& fs, const TableFiles& files, File& data) {
    if (!RollbackJournal::recover(fs, files.journal)) return false;
    DbHeader header = readDbHeader(data);
    if (header.keyed()) {
        if (fs.exists(files.index)) {
            fs.remove(files.index);
            fs.syncDirectory(files.index.parent_path());
        }
        BlockCache blocks(data, header);
        RowMap map(blocks, header, [] { return std::nullopt; }, {});
        writePrimaryIndex(
            fs, files.index, keyLayoutOf(header),
            leavesOfChain(blocks, map.chain(), static_cast<std::size_t>(header.keyWidth())));
    }
    header.storeCounts();
    data.write(0, std::span<const std::uint8_t>(header.bytes).first(kFixedHeaderEnd));
    data.sync();
    return true;
}

class WriteLock {
public:
    WriteLock(File& file, const std::string& table, std::chrono::milliseconds wait) : file_(file) {
        if (!lockInTurn(file_, kWriteLockOffset, true, kWritersLineOffset, wait)) throwInUse(table);
    }
    ~WriteLock() { file_.unlock(kWriteLockOffset, 1); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    File& file_;
};

}  // namespace

std::unique_ptr<Table> ParadoxTable::open(const OpenRequest& request) {
    FileSystem& fs = request.fileSystem ? *request.fileSystem : osFileSystem();
    const std::filesystem::path& path = request.dataFile;
    if (!fs.exists(path)) throwFileError(code::TableNotFound, path.string());
    const bool readOnly = request.mode == OpenMode::ReadOnly;
    const TableFiles files = tableFiles(path);

    // A change cut short by a crash is rolled back before anything is read, unless a
    // writer is at work right now. Closing the guard lets go of its locks.
    if (fs.exists(files.journal) && fs.writable(path)) {
        auto guard = fs.open(path, FileAccess::ReadWrite);
        if (guard->tryLock(kWriteLockOffset, 1, true)) {
            lockForWriting(*guard, path.string(), request.lockWait);
            recoverChange(fs, files, *guard);
        }
    }

    auto file = fs.open(path, FileAccess::Read);
    DbHeader header = readHeaderHeld(*file, request.lockWait);
    const auto unmaintainedIndex = secondaryIndex(path);
    const auto refusal = writeRefusal(fs, files, header, unmaintainedIndex);
    if (!readOnly) {
        if (refusal) refuseWriting(*refusal);
        // Shared, never exclusive: other programs keep writing the log meanwhile.
        file = fs.open(path, FileAccess::ReadWrite);
        header = readHeaderHeld(*file, request.lockWait);
    }

    // A table whose header names no code page is read in the one asked for, if any.
    if (request.codePage != 0 && !header.namesCodePage()) header.codePage = request.codePage;
    if (!file->tryLock(kOpenLockOffset, 1, false))
        throw EngineError(code::TableInUse, {{code::ContextTable, path.string()}});
    auto table = std::unique_ptr<ParadoxTable>(new ParadoxTable(
        fs, files, std::move(file), std::move(header), readOnly, request.lockWait));
    if (table->header_.key != 0 &&
        !matchingPassword(request.passwords, table->header_.key, table->codePage_))
        throw EngineError(code::InsufficientRights, {{code::ContextTable, path.string()}});
    table->info_.unmaintainedIndex = unmaintainedIndex;
    if (refusal) table->info_.readOnlyReason = refusal->reason;
    if (const auto unreadable = table->loadValidityChecks()) {
        if (!readOnly) refuseWriting(*unreadable);
        if (!refusal) table->info_.readOnlyReason = unreadable->reason;
    }
    return table;
}

ParadoxTable::ParadoxTable(FileSystem& fs, TableFiles files, std::unique_ptr<File> file,
                           DbHeader header, bool readOnly, std::chrono::milliseconds lockWait)
    : fs_(fs),
      files_(std::move(files)),
      file_(std::move(file)),
      header_(std::move(header)),
      codePage_(header_.codePage),
      blocks_(*file_, header_),
      rowMap_(
          blocks_, header_, [this] { return indexChain(); },
          [this](std::uint32_t index) { return indexPlace(index); }),
      lockWait_(lockWait) {
    info_.structure = structureOf(header_, codePage_);
    info_.driverType = "PARADOX";
    info_.dataFile = files_.data;
    info_.sortOrder = header_.sortOrderName;
    info_.encrypted = header_.key != 0;
    info_.readOnly = readOnly;
    codec_ = std::make_unique<RowCodec>(header_.slots, info_.structure, codePage_, tableName());
}

ParadoxTable::~ParadoxTable() = default;

void ParadoxTable::hold(Hold mode) {
    if (mode == held_) return;
    if (mode == Hold::None) {
        if (held_ == Hold::Write)
            unlockReaders(*file_);
        else
            file_->unlock(kReadLockOffset, 1);
    } else if (mode == Hold::Write) {
        lockForWriting(*file_, tableName(), lockWait_);
    } else if (held_ == Hold::Write) {
        // Back from writing to reading: our own lock turns shared, which nothing can refuse.
        file_->tryLock(kReadLockOffset, 1, false);
        file_->unlock(kReadGateOffset, 1);
    } else {
        lockForReading(*file_, tableName(), lockWait_);
    }
    held_ = mode;
}

ParadoxTable::Holding::Holding(ParadoxTable& table, Hold mode)
    : table_(table), before_(table.held_) {
    if (mode > before_) table.hold(mode);
}

ParadoxTable::Holding::~Holding() {
    try {
        table_.hold(before_);
    } catch (const EngineError&) {
        // Only a lock call the system refused; closing the table lets go of it anyway.
    }
}

template <typename F>
auto ParadoxTable::reading(F&& read) {
    for (int attempt = 1;; ++attempt) {
        if (attempt > 1) std::this_thread::sleep_for(kRereadPause);
        const Holding holding(*this, Hold::Read);
        try {
            if (!snapshot_ || attempt > 1) refreshFromDisk();
            // Read again, the whole chain must hold the header's count: a map made in part
            // could pass over what looked wrong the first time.
            if (attempt > 1) rowMap_.chain();
            return read();
        } catch (const EngineError& e) {
            if (!looksDamaged(e.code()) || attempt == kReadAttempts) throw;
            reloadNeeded_ = true;
        }
    }
}

void ParadoxTable::beginSnapshot() {
    hold(std::max(held_, Hold::Read));
    try {
        reading([] { return 0; });
    } catch (...) {
        hold(Hold::None);
        throw;
    }
    snapshot_ = true;
}

void ParadoxTable::endSnapshot() {
    snapshot_ = false;
    try {
        hold(Hold::None);
    } catch (const EngineError&) {
    }
}

std::optional<WriteRefusal> ParadoxTable::loadValidityChecks() {
    if (!fs_.exists(files_.validity)) return std::nullopt;
    ValidityChecks checks;
    try {
        auto file = fs_.open(files_.validity, FileAccess::Read);
        checks = readValidityFile(*file, info_.structure, header_.stamp, codePage_);
    } catch (const EngineError& e) {
        // The rows can still be shown; a writer would change them unchecked.
        const std::string name = files_.validity.filename().string();
        return WriteRefusal{
            files_.validity,
            e.code() == code::UnsupportedVersion
                ? "the validity checks in " + name + " are of a version errlog cannot read"
                : "the validity checks in " + name + " cannot be read (" + errorText(e.code()) +
                      ")"};
    }
    if (checks.stale) {
        info_.validityChecksStale = true;
        return std::nullopt;
    }
    auto& fields = info_.structure.fields;
    for (std::size_t i = 0; i < fields.size() && i < checks.fields.size(); ++i)
        fields[i].check = std::move(checks.fields[i]);
    // The codec compares against the bounds in stored form: build it again with them.
    codec_ = std::make_unique<RowCodec>(header_.slots, info_.structure, codePage_, tableName());
    return std::nullopt;
}

BlobFile& ParadoxTable::blobFile(bool forWriting) {
    if (!blobFile_) {
        if (!fs_.exists(files_.blobs)) {
            if (!forWriting) throwFileError(code::FileNotFound, files_.blobs.string());
            BlobFile::create(fs_, files_.blobs, header_.key);
        }
        const FileAccess access = info_.readOnly ? FileAccess::Read : FileAccess::ReadWrite;
        blobFile_ = std::make_unique<BlobFile>(fs_.open(files_.blobs, access), header_.key);
    }
    return *blobFile_;
}

ParadoxTable::RecordRef ParadoxTable::recordAt(std::uint32_t index) {
    for (int attempt = 0;; ++attempt) {
        const RowPlace place = rowMap_.locate(index);
        BlockBytes block = blocks_.get(place.block);
        const std::uint32_t records = blocks_.recordCount(BlockCache::headOf(*block), place.block);
        if (records == place.blockRecords && place.slot < records) {
            const std::size_t offset =
                6 + static_cast<std::size_t>(place.slot) * header_.recordSize;
            return {std::move(block), offset};
        }
        if (attempt > 0) blocks_.corrupt();
        rowMap_.distrust(place);
    }
}

Row ParadoxTable::row(std::uint32_t index) {
    Row row;
    readRow(index, row);
    return row;
}

void ParadoxTable::readRow(std::uint32_t index, Row& into) {
    reading([&] {
        requireRow(index);
        const RecordRef ref = recordAt(index);
        decodeRecord(
            std::span<const std::uint8_t>(*ref.block).subspan(ref.offset, header_.recordSize),
            into);
        return 0;
    });
}

Row ParadoxTable::decodeRecord(std::span<const std::uint8_t> record) {
    Row row;
    decodeRecord(record, row);
    return row;
}

void ParadoxTable::decodeRecord(std::span<const std::uint8_t> record, Row& into) {
    codec_->decode(
        record, [this](const BlobTail& tail) { return blobFile(false).read(tail); }, into);
}

KeyLayout ParadoxTable::keyLayout() const {
    return keyLayoutOf(header_);
}

const std::optional<std::vector<IndexLeaf>>& ParadoxTable::indexLeaves() {
    if (!indexRead_) {
        indexRead_ = true;
        if (header_.keyed() && fs_.exists(files_.index)) {
            // A damaged index is no reason to refuse the table: the chain says the same.
            try {
                auto file = fs_.open(files_.index, FileAccess::Read);
                indexTree_ = readPrimaryIndexTree(*file, keyLayout());
                leaves_ = indexTree_->leaves();
            } catch (const EngineError&) {
                leaves_.reset();
                indexTree_.reset();
            }
        }
    }
    return leaves_;
}

std::optional<std::vector<ChainEntry>> ParadoxTable::indexChain() {
    const auto& leaves = indexLeaves();
    if (!leaves) return std::nullopt;
    std::vector<ChainEntry> chain;
    chain.reserve(leaves->size());
    for (const auto& leaf : *leaves) chain.push_back({leaf.block, leaf.records});
    return chain;
}

std::optional<RowPlace> ParadoxTable::indexPlace(std::uint32_t index) {
    if (!header_.keyed() || !fs_.exists(files_.index)) return std::nullopt;
    try {
        auto file = fs_.open(files_.index, FileAccess::Read);
        const auto place = findRowInIndex(*file, keyLayout(), header_.numRecords, index);
        if (place) return RowPlace{place->block, place->slot, place->blockRecords, true};
    } catch (const EngineError&) {
        // A damaged index is no reason to refuse the table: the chain says the same.
    }
    return std::nullopt;
}

std::vector<IndexLeaf> ParadoxTable::currentLeaves() {
    const std::vector<ChainEntry>& chain = rowMap_.chain();
    const auto& leaves = indexLeaves();
    if (leaves) {
        // The index is good when it lists exactly the chain's non-empty blocks.
        auto leaf = leaves->begin();
        bool same = true;
        for (const auto& e : chain) {
            if (e.records == 0) continue;
            if (leaf == leaves->end() || leaf->block != e.block || leaf->records != e.records) {
                same = false;
                break;
            }
            ++leaf;
        }
        if (same && leaf == leaves->end()) {
            // Taken, not copied: a change that fails before it is done reads the index again.
            std::vector<IndexLeaf> taken = std::move(*leaves_);
            leaves_.reset();
            indexRead_ = false;
            return taken;
        }
    }
    return leavesOfChain(blocks_, chain, static_cast<std::size_t>(header_.keyWidth()));
}

void ParadoxTable::refreshFromDisk() {
    std::vector<std::uint8_t> fixed(kFixedHeaderEnd);
    if (!reloadNeeded_ && file_->read(0, fixed) == fixed.size() &&
        std::equal(fixed.begin(), fixed.end(), header_.bytes.begin()))
        return;
    // Another program wrote to the table since we read its header.
    DbHeader fresh = readDbHeader(*file_);
    const bool sameLayout =
        fresh.headerSize == header_.headerSize && fresh.blockSize == header_.blockSize &&
        fresh.key == header_.key && fresh.fileType == header_.fileType &&
        std::equal(fresh.slots.begin(), fresh.slots.end(), header_.slots.begin(),
                   header_.slots.end(), [](const FieldSlot& a, const FieldSlot& b) {
                       return a.typeCode == b.typeCode && a.sizeByte == b.sizeByte;
                   });
    if (!sameLayout) throwFileError(code::TableInUse, tableName());
    header_ = std::move(fresh);
    reloadNeeded_ = false;
    blocks_.clear();
    blocks_.refreshBounds();
    rowMap_.reset();
    blobFile_.reset();
    leaves_.reset();
    indexTree_.reset();
    indexRead_ = false;
}

void ParadoxTable::appendRows(std::span<const Row> rows) {
    if (info_.readOnly) throwFileError(code::TableReadOnly, tableName());
    if (rows.empty()) return;
    const WriteLock lock(*file_, tableName(), lockWait_);
    recoverLeftover();
    refreshFromDisk();
    const std::size_t recordSize = header_.recordSize;
    const std::size_t blockSize = header_.blockSize;
    const std::uint32_t capacity = header_.blockCapacity();
    const std::size_t keyWidth = static_cast<std::size_t>(header_.keyWidth());
    if (rows.size() > std::numeric_limits<std::uint32_t>::max() - header_.numRecords)
        throwTableFull(tableName(), header_.recordSize, header_.blockSize);

    // Where the rows go: the room left in the last block, then new blocks at the end.
    const std::uint16_t oldLast = header_.lastBlock;
    std::vector<std::uint8_t> lastPlain;
    std::uint32_t lastRecords = 0;
    if (oldLast != 0) {
        const BlockBytes block = blocks_.get(oldLast);
        const BlockHead head = BlockCache::headOf(*block);
        lastRecords = blocks_.recordCount(head, oldLast);
        if (head.next != 0) blocks_.corrupt();
        // The chain must lead to it, else the rows would be lost to every reader.
        if ((head.prev == 0) != (oldLast == header_.firstBlock)) blocks_.corrupt();
        if (head.prev != 0 && BlockCache::headOf(*blocks_.get(head.prev)).next != oldLast)
            blocks_.corrupt();
        lastPlain = *block;
    }
    const std::size_t room = oldLast != 0 ? capacity - lastRecords : 0;
    const std::size_t spill = rows.size() > room ? rows.size() - room : 0;
    const std::uint32_t newBlocks = static_cast<std::uint32_t>((spill + capacity - 1) / capacity);
    if (header_.fileBlocks + static_cast<std::uint64_t>(newBlocks) > kMaxBlocks)
        throwTableFull(tableName(), header_.recordSize, header_.blockSize);
    const auto firstNew = static_cast<std::uint16_t>(header_.fileBlocks + 1);
    const auto setCount = [&](std::span<std::uint8_t> block, std::uint32_t records) {
        const auto size = static_cast<std::int32_t>(recordSize);
        putU16(block, 4,
               static_cast<std::uint16_t>((static_cast<std::int32_t>(records) - 1) * size));
    };

    Bytes lastKey;
    std::vector<IndexLeaf> leaves;
    if (header_.keyed()) {
        if (header_.numRecords > 0) {
            const RecordRef last = recordAt(header_.numRecords - 1);
            const auto first = last.block->begin() + static_cast<std::ptrdiff_t>(last.offset);
            lastKey.assign(first, first + static_cast<std::ptrdiff_t>(keyWidth));
        }
        leaves = currentLeaves();
    }

    // The old header and last block are saved first, so that a crash, or a row that fails,
    // puts them back and cuts the file to its old size, whatever was written past its end.
    RollbackJournal journal(fs_, files_.journal);
    journal.preserve(*file_, 0, kFixedHeaderEnd);
    if (oldLast != 0) journal.preserve(*file_, header_.blockOffset(oldLast), blockSize);
    journal.flush();

    // New blocks are built a few at a time in a buffer kept between calls and written past
    // the end of the chain as it fills: memory stays small and warm for any number of rows,
    // where fresh memory costs more than the encoding.
    constexpr std::size_t kAppendPieceBytes = std::size_t{256} << 10;
    const auto pieceBlocks =
        static_cast<std::uint32_t>(std::max<std::size_t>(1, kAppendPieceBytes / blockSize));
    std::vector<std::uint8_t>& piece = freshBlocks_;
    piece.resize(std::min(newBlocks, pieceBlocks) * blockSize);
    std::uint32_t pieceStart = 0;  // the first new block in the piece, counted from 0
    std::vector<ChainEntry> added;
    std::vector<Bytes> firstKeys;
    // What the caches need from the plain last block, before it is encrypted.
    std::vector<std::uint8_t> newLastPlain;
    const auto newBlock = [&](std::uint32_t k) {
        return std::span<std::uint8_t>(piece).subspan((k - pieceStart) * blockSize, blockSize);
    };
    // Block heads link the new blocks to each other and the first to the old last block.
    const auto writePiece = [&](std::uint32_t end) {
        for (std::uint32_t k = pieceStart; k < end; ++k) {
            const auto block = newBlock(k);
            const auto number = static_cast<std::uint16_t>(firstNew + k);
            const auto records = static_cast<std::uint32_t>(
                std::min<std::size_t>(capacity, spill - static_cast<std::size_t>(k) * capacity));
            putU16(block, 0, k + 1 < newBlocks ? static_cast<std::uint16_t>(number + 1) : 0);
            putU16(block, 2, k == 0 ? oldLast : static_cast<std::uint16_t>(number - 1));
            setCount(block, records);
            added.push_back({number, records});
            if (header_.keyed())
                firstKeys.emplace_back(block.begin() + 6,
                                       block.begin() + 6 + static_cast<std::ptrdiff_t>(keyWidth));
            if (k + 1 == newBlocks) newLastPlain.assign(block.begin(), block.end());
            if (header_.key != 0) encryptDataBlock(block, header_.key, number);
        }
        file_->write(header_.blockOffset(static_cast<std::uint16_t>(firstNew + pieceStart)),
                     std::span<const std::uint8_t>(piece).first((end - pieceStart) * blockSize));
        pieceStart = end;
    };

    // Every row is checked and encoded in place; its BLOBs go to the .MB as it is encoded,
    // where new ones are held back or written past the end too. Nothing is part of the table
    // before the header below says so.
    std::uint32_t autoInc = header_.autoInc;
    std::vector<PendingBlob> blobs;
    BlobFile* mb = nullptr;
    // Readers are kept out only from here to the commit, while blocks they read change.
    std::optional<Holding> readersOut;
    try {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            std::span<std::uint8_t> record;
            if (r < room) {
                record = std::span<std::uint8_t>(lastPlain).subspan(
                    6 + (lastRecords + r) * recordSize, recordSize);
            } else {
                const auto k = static_cast<std::uint32_t>((r - room) / capacity);
                const std::size_t slot = (r - room) % capacity;
                if (slot == 0) {
                    if (k - pieceStart == pieceBlocks) writePiece(k);
                    // Bytes after the last record are zeros rather than an earlier block's.
                    const auto block = newBlock(k);
                    std::fill(block.begin(), block.end(), std::uint8_t{0});
                }
                record = newBlock(k).subspan(6 + slot * recordSize, recordSize);
            }
            codec_->encode(rows[r], autoInc, record, r, blobs);
            for (const auto& blob : blobs) {
                if (mb == nullptr) mb = &blobFile(true);
                codec_->placeBlob(record, blob, mb->write(blob.data));
            }
            blobs.clear();
            if (!header_.keyed()) continue;
            const auto key = record.first(keyWidth);
            if ((r > 0 || header_.numRecords > 0) && compareEncoded(key, lastKey) <= 0)
                throw EngineError(code::KeyViolation, {{code::ContextTable, tableName()}});
            lastKey.assign(key.begin(), key.end());
        }
        if (pieceStart < newBlocks) writePiece(newBlocks);
        readersOut.emplace(*this, Hold::Write);
        // BLOBs first: a record must never point at BLOB space that is not on disk.
        if (mb != nullptr) mb->sync();
    } catch (...) {
        if (mb != nullptr) mb->discard();
        try {
            RollbackJournal::recover(fs_, files_.journal);
        } catch (const EngineError&) {
            // The journal stays; the next open or change rolls back.
        }
        throw;
    }

    // The old last block links the new ones in; the header, written last, makes them part
    // of the table.
    const std::uint32_t lastCount =
        oldLast != 0 ? lastRecords + static_cast<std::uint32_t>(std::min(room, rows.size())) : 0;
    if (oldLast != 0) {
        setCount(lastPlain, lastCount);
        if (newBlocks > 0) putU16(lastPlain, 0, firstNew);
        std::vector<std::uint8_t> sealed = lastPlain;
        if (header_.key != 0) encryptDataBlock(sealed, header_.key, oldLast);
        file_->write(header_.blockOffset(oldLast), sealed);
    }
    file_->sync();

    if (header_.keyed()) {
        if (oldLast != 0) {
            if (!leaves.empty() && leaves.back().block == oldLast)
                leaves.back().records = static_cast<std::uint16_t>(lastCount);
            else if (lastCount > 0)
                leaves.push_back(
                    {Bytes(lastPlain.begin() + 6,
                           lastPlain.begin() + 6 + static_cast<std::ptrdiff_t>(keyWidth)),
                     oldLast, static_cast<std::uint16_t>(lastCount)});
        }
        for (std::uint32_t k = 0; k < newBlocks; ++k)
            leaves.push_back({std::move(firstKeys[k]), added[k].block,
                              static_cast<std::uint16_t>(added[k].records)});
    }

    DbHeader updated = header_;
    updated.numRecords += static_cast<std::uint32_t>(rows.size());
    updated.fileBlocks = static_cast<std::uint16_t>(header_.fileBlocks + newBlocks);
    if (updated.firstBlock == 0 && newBlocks > 0) updated.firstBlock = firstNew;
    updated.lastBlock =
        newBlocks > 0 ? static_cast<std::uint16_t>(firstNew + newBlocks - 1) : oldLast;
    updated.autoInc = autoInc;
    updated.storeCounts();
    file_->write(0, std::span<const std::uint8_t>(updated.bytes).first(kFixedHeaderEnd));
    file_->sync();
    // The index is written before the commit: a rollback drops it with the change.
    if (header_.keyed()) storeIndex(leaves, journal);
    journal.commit();
    header_ = std::move(updated);

    blocks_.refreshBounds();
    if (oldLast != 0) blocks_.put(oldLast, std::move(lastPlain));
    if (newBlocks > 0) blocks_.put(header_.lastBlock, std::move(newLastPlain));
    rowMap_.appended(oldLast, lastCount, added);

    if (header_.keyed()) {
        leaves_ = std::move(leaves);
        indexRead_ = true;
    }
}

// ---- Changing rows ----

void ParadoxTable::recoverLeftover() {
    // A change that failed part-way, whose rollback failed too, or that a crash cut short
    // while this table was open, left its journal.
    if (!fs_.exists(files_.journal)) return;
    const Holding readersOut(*this, Hold::Write);
    if (recoverChange(fs_, files_, *file_)) reloadNeeded_ = true;
}

template <typename F>
auto ParadoxTable::changeTable(F&& makeChange) {
    if (info_.readOnly) throwFileError(code::TableReadOnly, tableName());
    const WriteLock lock(*file_, tableName(), lockWait_);
    // A change of a row or two is short: readers wait for the whole of it.
    const Holding readersOut(*this, Hold::Write);
    try {
        recoverLeftover();
        refreshFromDisk();
        return makeChange();
    } catch (...) {
        abandonChange();
        throw;
    }
}

void ParadoxTable::abandonChange() {
    // Whatever was written is rolled back now if the files let us, else at the next open
    // or change; either way nothing cached may be trusted.
    try {
        recoverChange(fs_, files_, *file_);
    } catch (const EngineError&) {
    }
    reloadNeeded_ = true;
    blocks_.clear();
    rowMap_.reset();
    blobFile_.reset();
    leaves_.reset();
    indexTree_.reset();
    indexRead_ = false;
}

void ParadoxTable::requireRow(std::uint32_t index) const {
    if (index >= header_.numRecords)
        throw EngineError(code::RecordNotFound, {{code::ContextTable, tableName()}});
}

Bytes ParadoxTable::recordBytes(std::uint32_t index) {
    requireRow(index);
    const RecordRef ref = recordAt(index);
    const auto first = ref.block->begin() + static_cast<std::ptrdiff_t>(ref.offset);
    return Bytes(first, first + header_.recordSize);
}

std::uint64_t ParadoxTable::rowLockOffset(std::span<const std::uint8_t> record) const {
    const std::size_t keyWidth = static_cast<std::size_t>(header_.keyWidth());
    const auto identity = header_.keyed() ? record.first(keyWidth) : record;
    return kRowLockBase + fnv1a(identity) % kRowLockSpan;
}

bool ParadoxTable::takeRowLock(std::uint32_t index, std::span<const std::uint8_t> record) {
    if (rowLocks_.count(index) != 0) return true;
    const std::uint64_t offset = rowLockOffset(record);
    if (!file_->tryLock(offset, 1, true)) return false;
    rowLocks_[index] = offset;
    return true;
}

void ParadoxTable::checkRowLock(std::uint32_t index, std::span<const std::uint8_t> record) {
    const auto it = rowLocks_.find(index);
    if (it != rowLocks_.end() && it->second != rowLockOffset(record)) {
        // Another program moved or removed the row since we locked it.
        releaseRowLock(index);
        throw EngineError(code::RecordNotFound, {{code::ContextTable, tableName()}});
    }
}

void ParadoxTable::releaseRowLock(std::uint32_t index) {
    const auto it = rowLocks_.find(index);
    if (it == rowLocks_.end()) return;
    const std::uint64_t offset = it->second;
    rowLocks_.erase(it);
    // Two rows hashing alike share the byte: keep it while either is locked.
    for (const auto& [other, held] : rowLocks_)
        if (held == offset) return;
    file_->unlock(offset, 1);
}

void ParadoxTable::shiftRowLocks(std::optional<std::uint32_t> removed,
                                 std::optional<std::uint32_t> inserted) {
    // Locks held on other rows follow them when rows come and go before them.
    std::map<std::uint32_t, std::uint64_t> moved;
    for (const auto& [row, offset] : rowLocks_) {
        std::uint32_t now = row;
        if (removed && now > *removed) --now;
        if (inserted && now >= *inserted) ++now;
        moved[now] = offset;
    }
    rowLocks_ = std::move(moved);
}

Row ParadoxTable::lockRow(std::uint32_t index) {
    if (info_.readOnly) throwFileError(code::TableReadOnly, tableName());
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The row comes from the file, not from what we read before.
        const Bytes before = reading([&] {
            blocks_.clear();
            return recordBytes(index);
        });
        releaseRowLock(index);  // locked again below, for the row as it is now
        if (!takeRowLock(index, before))
            throw EngineError(code::RecordLocked, {{code::ContextTable, tableName()}});
        const std::optional<Row> now = reading([&]() -> std::optional<Row> {
            blocks_.clear();
            if (index >= header_.numRecords) return std::nullopt;
            const Bytes bytes = recordBytes(index);
            if (rowLockOffset(bytes) != rowLocks_[index]) return std::nullopt;
            return decodeRecord(bytes);
        });
        if (now) return *now;
        // The row changed under us before the lock was ours: lock what is there now.
        releaseRowLock(index);
        requireRow(index);
    }
    throw EngineError(code::RecordLocked, {{code::ContextTable, tableName()}});
}

void ParadoxTable::unlockRow(std::uint32_t index) {
    releaseRowLock(index);
}

std::vector<BlobTail> ParadoxTable::blobTails(std::span<const std::uint8_t> record) const {
    std::vector<BlobTail> tails;
    for (const auto& slot : header_.slots)
        if (isBlobKind(slot.kind)) tails.push_back(storedBlobTail(slot, record));
    return tails;
}

Bytes ParadoxTable::encodeRow(const Row& row, const Row* old,
                              std::span<const std::uint8_t> oldRecord,
                              std::vector<PendingBlob>& blobs, std::uint32_t& autoInc) {
    Row values = row;
    if (old && values.size() == old->size()) {
        // A row being changed keeps its number when none is given.
        for (std::size_t i = 0; i < header_.slots.size(); ++i)
            if (header_.slots[i].kind == FieldKind::AutoIncrement && isBlank(values[i]))
                values[i] = (*old)[i];
    }
    Bytes record(header_.recordSize);
    codec_->encode(values, autoInc, record, 0, blobs);
    if (old) {
        // An unchanged BLOB keeps its place in the .MB rather than being written again.
        std::erase_if(blobs, [&](const PendingBlob& blob) {
            if (values[blob.field] != (*old)[blob.field]) return false;
            const FieldSlot& slot = header_.slots[blob.field];
            std::copy_n(oldRecord.begin() + slot.offset, slot.width, record.begin() + slot.offset);
            return true;
        });
    }
    return record;
}

void ParadoxTable::writeBlobs(std::span<std::uint8_t> record,
                              const std::vector<PendingBlob>& blobs) {
    // BLOBs first: a record must never point at BLOB space that is not on disk.
    for (const auto& blob : blobs) codec_->placeBlob(record, blob, blobFile(true).write(blob.data));
    if (!blobs.empty()) blobFile(true).sync();
}

void ParadoxTable::releaseBlobs(const std::vector<BlobTail>& tails) {
    // After the commit: a crash before this only leaves unused space in the .MB.
    for (const auto& tail : tails) {
        if (tail.length == 0) continue;
        try {
            blobFile(true).release(tail);
        } catch (const EngineError&) {
            // The row is written; space we could not free stays unused.
        }
    }
}

RecordPlace ParadoxTable::keyPlace(TableChange& change, const std::vector<IndexLeaf>& leaves,
                                   std::span<const std::uint8_t> key) {
    const std::size_t keyWidth = key.size();
    std::uint16_t block = 0;
    if (leaves.empty()) {
        block =
            change.header().firstBlock != 0 ? change.header().firstBlock : change.addFirstBlock();
    } else {
        // The last leaf whose first key is not above the key, else the first leaf.
        auto it = std::upper_bound(leaves.begin(), leaves.end(), key,
                                   [](std::span<const std::uint8_t> k, const IndexLeaf& leaf) {
                                       return compareEncoded(k, leaf.firstKey) < 0;
                                   });
        if (it != leaves.begin()) --it;
        block = it->block;
    }
    std::uint32_t low = 0;
    std::uint32_t high = change.records(block);
    while (low < high) {
        const std::uint32_t mid = low + (high - low) / 2;
        const int order = compareEncoded(change.record(block, mid).first(keyWidth), key);
        if (order == 0) throw EngineError(code::KeyViolation, {{code::ContextTable, tableName()}});
        if (order < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return {block, low};
}

void ParadoxTable::refreshLeaves(TableChange& change, std::vector<IndexLeaf>& leaves) {
    const std::size_t keyWidth = static_cast<std::size_t>(header_.keyWidth());
    auto leafOf = [&](std::uint16_t block) {
        return std::find_if(leaves.begin(), leaves.end(),
                            [block](const IndexLeaf& l) { return l.block == block; });
    };
    auto firstKey = [&](std::uint16_t block) {
        const auto k = change.record(block, 0).first(keyWidth);
        return Bytes(k.begin(), k.end());
    };
    for (const auto& [block, bytes] : change.blocks()) {
        const bool isNew = std::any_of(change.splits().begin(), change.splits().end(),
                                       [b = block](const auto& s) { return s.first == b; });
        if (isNew) continue;
        const std::uint32_t records = change.records(block);
        auto it = leafOf(block);
        if (it == leaves.end()) {
            // Only an emptied or a first block can lack a leaf; a first block leads.
            if (records > 0) leaves.insert(leaves.begin(), {firstKey(block), block, 0});
            it = leafOf(block);
            if (it == leaves.end()) continue;
        }
        if (records == 0) {
            leaves.erase(it);
            continue;
        }
        it->records = static_cast<std::uint16_t>(records);
        it->firstKey = firstKey(block);
    }
    for (const auto& [added, after] : change.splits()) {
        auto it = leafOf(after);
        const IndexLeaf leaf{firstKey(added), added,
                             static_cast<std::uint16_t>(change.records(added))};
        leaves.insert(it == leaves.end() ? leaves.end() : it + 1, leaf);
    }
}

std::uint32_t ParadoxTable::indexOfPlace(const std::vector<IndexLeaf>& leaves, RecordPlace place) {
    std::uint32_t index = 0;
    for (const auto& leaf : leaves) {
        if (leaf.block == place.block) return index + place.slot;
        index += leaf.records;
    }
    blocks_.corrupt();
}

void ParadoxTable::storeIndex(const std::vector<IndexLeaf>& leaves, RollbackJournal& journal) {
    if (indexTree_ && fs_.exists(files_.index) &&
        patchPrimaryIndex(fs_, files_.index, *indexTree_, leaves, journal))
        return;
    // A whole new index replaces the old one at once, outside the journal.
    indexTree_.reset();
    indexTree_ = writePrimaryIndex(fs_, files_.index, keyLayout(), leaves);
}

void ParadoxTable::finishChange(TableChange& change, std::vector<IndexLeaf>* leaves) {
    RollbackJournal journal(fs_, files_.journal);
    change.write(*file_, journal);
    // The index is written before the commit: a rollback drops it with the change.
    if (leaves) storeIndex(*leaves, journal);
    journal.commit();

    header_ = change.header();
    blocks_.refreshBounds();
    std::vector<ChainEntry> counts;
    for (const auto& [number, bytes] : change.blocks()) {
        counts.push_back({number, change.records(number)});
        blocks_.put(number, bytes);
    }
    rowMap_.changed(counts, change.unlinked(), change.splits());
    if (leaves) {
        leaves_ = std::move(*leaves);
        indexRead_ = true;
    }
}

ParadoxTable::ChangeLock::ChangeLock(ParadoxTable& table, std::uint32_t index,
                                     std::span<const std::uint8_t> record)
    : table_(table), index_(index) {
    table.checkRowLock(index, record);
    heldBefore_ = table.rowLocks_.count(index) != 0;
    if (!table.takeRowLock(index, record))
        throw EngineError(code::RecordLocked, {{code::ContextTable, table.tableName()}});
}

// A lock the caller took stays, also after a refused change: the edit goes on.
ParadoxTable::ChangeLock::~ChangeLock() {
    if (!heldBefore_) table_.releaseRowLock(index_);
}

std::uint32_t ParadoxTable::updateRow(std::uint32_t index, const Row& row) {
    const std::uint32_t result = changeTable([&] {
        const Bytes oldRecord = recordBytes(index);
        ChangeLock lock(*this, index, oldRecord);

        const Row old = decodeRecord(oldRecord);
        std::vector<PendingBlob> blobs;
        std::uint32_t autoInc = header_.autoInc;
        Bytes record = encodeRow(row, &old, oldRecord, blobs, autoInc);

        std::vector<BlobTail> released = blobTails(oldRecord);
        const std::vector<BlobTail> kept = blobTails(record);
        for (std::size_t i = 0; i < released.size(); ++i)
            if (kept[i].length != 0 && kept[i].offsetAndIndex == released[i].offsetAndIndex)
                released[i] = {};  // the same place, still in use

        TableChange change(blocks_, header_);
        change.header().autoInc = autoInc;
        const RowPlace place = rowMap_.locate(index);
        const std::size_t keyWidth = static_cast<std::size_t>(header_.keyWidth());
        std::uint32_t newIndex = index;
        std::vector<IndexLeaf> leaves;
        const bool moves = header_.keyed() && !std::equal(record.begin(), record.begin() + keyWidth,
                                                          oldRecord.begin());
        if (!moves) {
            // Same key, same place: no block's count or first key changes, nor the index.
            writeBlobs(record, blobs);
            std::copy(record.begin(), record.end(), change.record(place.block, place.slot).begin());
            finishChange(change, nullptr);
        } else {
            leaves = currentLeaves();
            change.removeRecord(place.block, place.slot);
            refreshLeaves(change, leaves);
            const RecordPlace target =
                keyPlace(change, leaves, std::span<const std::uint8_t>(record).first(keyWidth));
            writeBlobs(record, blobs);
            const RecordPlace landed = change.insertRecord(target.block, target.slot, record);
            refreshLeaves(change, leaves);
            newIndex = indexOfPlace(leaves, landed);
            finishChange(change, &leaves);
        }
        lock.dismiss();
        releaseRowLock(index);
        if (newIndex != index) shiftRowLocks(index, newIndex);
        releaseBlobs(released);
        return newIndex;
    });
    return result;
}

std::uint32_t ParadoxTable::insertRow(std::uint32_t index, const Row& row) {
    return changeTable([&] {
        if (!header_.keyed() && index > header_.numRecords)
            throw EngineError(code::RecordNotFound, {{code::ContextTable, tableName()}});
        std::vector<PendingBlob> blobs;
        std::uint32_t autoInc = header_.autoInc;
        Bytes record = encodeRow(row, nullptr, {}, blobs, autoInc);
        TableChange change(blocks_, header_);
        change.header().autoInc = autoInc;
        if (!header_.keyed()) {
            RecordPlace target;
            if (index < header_.numRecords) {
                const RowPlace place = rowMap_.locate(index);
                target = {place.block, place.slot};
            } else if (header_.lastBlock != 0) {
                target = {header_.lastBlock, change.records(header_.lastBlock)};
            } else {
                target = {change.addFirstBlock(), 0};
            }
            writeBlobs(record, blobs);
            change.insertRecord(target.block, target.slot, record);
            finishChange(change, nullptr);
            shiftRowLocks(std::nullopt, index);
            return index;
        }
        std::vector<IndexLeaf> leaves = currentLeaves();
        const std::size_t keyWidth = static_cast<std::size_t>(header_.keyWidth());
        const RecordPlace target =
            keyPlace(change, leaves, std::span<const std::uint8_t>(record).first(keyWidth));
        writeBlobs(record, blobs);
        const RecordPlace landed = change.insertRecord(target.block, target.slot, record);
        refreshLeaves(change, leaves);
        const std::uint32_t newIndex = indexOfPlace(leaves, landed);
        finishChange(change, &leaves);
        shiftRowLocks(std::nullopt, newIndex);
        return newIndex;
    });
}

void ParadoxTable::deleteRow(std::uint32_t index) {
    changeTable([&] {
        const Bytes oldRecord = recordBytes(index);
        ChangeLock lock(*this, index, oldRecord);

        TableChange change(blocks_, header_);
        const RowPlace place = rowMap_.locate(index);
        std::vector<IndexLeaf> leaves;
        if (header_.keyed()) leaves = currentLeaves();
        change.removeRecord(place.block, place.slot);
        if (header_.keyed()) refreshLeaves(change, leaves);
        finishChange(change, header_.keyed() ? &leaves : nullptr);
        lock.dismiss();
        releaseRowLock(index);
        shiftRowLocks(index, std::nullopt);
        releaseBlobs(blobTails(oldRecord));
        return 0;
    });
}

}  // namespace errlog::engine::paradox

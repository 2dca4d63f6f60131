#include "engine/paradox/paradox_table.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/engine_error.h"
#include "engine/paradox/cipher.h"
#include "engine/paradox/field_codec.h"
#include "engine/paradox/paradox_bytes.h"
#include "engine/paradox/validity_file.h"
#include "engine/rollback_journal.h"

namespace errlog::engine::paradox {

namespace {

constexpr std::uint32_t kMaxBlocks = 0xFFFF;  // block numbers are 16-bit

bool passwordMatches(const std::vector<std::string>& passwords, std::uint32_t key,
                     const CodePage& codePage) {
    for (const auto& password : passwords) {
        if (passwordKey(password) == key) return true;
        // The checksum is over the password's bytes in the table's code page.
        const auto converted = codePage.fromUtf8(password);
        if (converted && *converted != password && passwordKey(*converted) == key) return true;
    }
    return false;
}

// Whether appending in byte order keeps the key order the table's sort order expects.
bool keyOrderIsBytewise(const DbHeader& header) {
    if (header.sortOrderCode == 0) return true;
    for (int i = 0; i < header.keyFieldCount; ++i)
        if (header.slots[static_cast<std::size_t>(i)].kind == FieldKind::Alpha) return false;
    return true;
}

// Far past any real end of file: the byte this engine locks while it changes a table, so
// that two writers never interleave and an open never rolls back a change still running.
constexpr std::uint64_t kWriteLockOffset = std::uint64_t{1} << 40;

class WriteLock {
public:
    WriteLock(File& file, const std::string& table) : file_(file) {
        if (!file_.tryLock(kWriteLockOffset, 1, true))
            throw EngineError(code::TableInUse, {{code::ContextTable, table}});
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

    // An append cut short by a crash is rolled back before anything is read, unless a
    // writer is at work right now.
    if (fs.exists(files.journal) && fs.writable(path)) {
        auto guard = fs.open(path, FileAccess::ReadWrite);
        if (guard->tryLock(kWriteLockOffset, 1, true)) {
            RollbackJournal::recover(fs, files.journal);
            guard->unlock(kWriteLockOffset, 1);
        }
    }

    auto file = fs.open(path, FileAccess::Read);
    DbHeader header = readDbHeader(*file);
    if (!readOnly) {
        auto refuse = [](const std::filesystem::path& p) {
            throwFileError(code::TableReadOnly, p.string());
        };
        if (!fs.writable(path) || header.writeProtected || header.fileVersion < 5 ||
            !keyOrderIsBytewise(header))
            refuse(path);
        if (fs.exists(files.blobs) && !fs.writable(files.blobs)) refuse(files.blobs);
        if (header.keyed() && fs.exists(files.index) && !fs.writable(files.index))
            refuse(files.index);
        // Shared, never exclusive: other programs keep writing the log meanwhile.
        file = fs.open(path, FileAccess::ReadWrite);
        header = readDbHeader(*file);
    }

    auto table = std::unique_ptr<ParadoxTable>(
        new ParadoxTable(fs, files, std::move(file), std::move(header), readOnly));
    if (table->header_.key != 0 &&
        !passwordMatches(request.passwords, table->header_.key, table->codePage_))
        throw EngineError(code::InsufficientRights, {{code::ContextTable, path.string()}});
    table->loadValidityChecks();
    return table;
}

ParadoxTable::ParadoxTable(FileSystem& fs, TableFiles files, std::unique_ptr<File> file,
                           DbHeader header, bool readOnly)
    : fs_(fs),
      files_(std::move(files)),
      file_(std::move(file)),
      header_(std::move(header)),
      codePage_(header_.codePage),
      blocks_(*file_, header_),
      rowMap_(blocks_, header_, [this] { return indexChain(); }) {
    TableStructure& s = info_.structure;
    for (std::size_t i = 0; i < header_.slots.size(); ++i) {
        FieldDef field;
        field.name = codePage_.toUtf8(header_.names[i]);
        field.kind = header_.slots[i].kind;
        field.size = header_.slots[i].size;
        s.fields.push_back(std::move(field));
    }
    s.keyFieldCount = header_.keyFieldCount;
    s.codePage = codePage_.number();
    s.blockSizeKiB = static_cast<int>(header_.blockSize / 1024);
    s.level = header_.level();
    info_.driverType = "PARADOX";
    info_.dataFile = files_.data;
    info_.sortOrder = header_.sortOrderName;
    info_.encrypted = header_.key != 0;
    info_.readOnly = readOnly;
    codec_ = std::make_unique<RowCodec>(header_.slots, info_.structure, codePage_, tableName());
}

ParadoxTable::~ParadoxTable() = default;

void ParadoxTable::loadValidityChecks() {
    if (!fs_.exists(files_.validity)) return;
    auto file = fs_.open(files_.validity, FileAccess::Read);
    ValidityChecks checks = readValidityFile(*file, info_.structure, header_.stamp, codePage_);
    if (checks.stale) {
        info_.validityChecksStale = true;
        return;
    }
    auto& fields = info_.structure.fields;
    for (std::size_t i = 0; i < fields.size() && i < checks.fields.size(); ++i)
        fields[i].check = std::move(checks.fields[i]);
    // The codec compares against the bounds in stored form: build it again with them.
    codec_ = std::make_unique<RowCodec>(header_.slots, info_.structure, codePage_, tableName());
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
    if (index >= header_.numRecords)
        throw EngineError(code::RecordNotFound, {{code::ContextTable, tableName()}});
    const RecordRef ref = recordAt(index);
    const auto record =
        std::span<const std::uint8_t>(*ref.block).subspan(ref.offset, header_.recordSize);
    return codec_->decode(record,
                          [this](const BlobTail& tail) { return blobFile(false).read(tail); });
}

KeyLayout ParadoxTable::keyLayout() const {
    KeyLayout layout;
    for (int i = 0; i < header_.keyFieldCount; ++i) {
        const FieldSlot& slot = header_.slots[static_cast<std::size_t>(i)];
        layout.descriptors.emplace_back(slot.typeCode, slot.sizeByte);
    }
    layout.keyWidth = header_.keyWidth();
    layout.fileVersion = header_.fileVersion;
    layout.sortOrder = header_.sortOrderCode;
    return layout;
}

const std::optional<std::vector<IndexLeaf>>& ParadoxTable::indexLeaves() {
    if (!indexRead_) {
        indexRead_ = true;
        if (header_.keyed() && fs_.exists(files_.index)) {
            // A damaged index is no reason to refuse the table: the chain says the same.
            try {
                auto file = fs_.open(files_.index, FileAccess::Read);
                leaves_ = readPrimaryIndex(*file, keyLayout());
            } catch (const EngineError&) {
                leaves_.reset();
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
        if (same && leaf == leaves->end()) return *leaves;
    }
    const std::size_t keyWidth = static_cast<std::size_t>(header_.keyWidth());
    std::vector<IndexLeaf> rebuilt;
    for (const auto& e : chain) {
        if (e.records == 0) continue;
        const BlockBytes block = blocks_.get(e.block);
        rebuilt.push_back(
            {Bytes(block->begin() + 6, block->begin() + 6 + static_cast<std::ptrdiff_t>(keyWidth)),
             e.block, static_cast<std::uint16_t>(e.records)});
    }
    return rebuilt;
}

void ParadoxTable::refreshFromDisk() {
    std::vector<std::uint8_t> fixed(kFixedHeaderEnd);
    if (file_->read(0, fixed) == fixed.size() &&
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
    blocks_.clear();
    blocks_.refreshBounds();
    rowMap_.reset();
    blobFile_.reset();
    leaves_.reset();
    indexRead_ = false;
}

void ParadoxTable::appendRows(std::span<const Row> rows) {
    if (info_.readOnly) throwFileError(code::TableReadOnly, tableName());
    if (rows.empty()) return;
    const WriteLock lock(*file_, tableName());
    refreshFromDisk();
    const std::size_t recordSize = header_.recordSize;
    const std::size_t blockSize = header_.blockSize;
    const std::uint32_t capacity = header_.blockCapacity();
    const std::size_t keyWidth = static_cast<std::size_t>(header_.keyWidth());
    if (rows.size() > std::numeric_limits<std::uint32_t>::max() - header_.numRecords)
        throw EngineError(code::InvalidParameter, {{code::ContextTable, tableName()}});

    // Where the rows go: the room left in the last block, then new blocks at the end.
    const std::uint16_t oldLast = header_.lastBlock;
    std::vector<std::uint8_t> lastPlain;
    std::uint32_t lastRecords = 0;
    if (oldLast != 0) {
        const BlockBytes block = blocks_.get(oldLast);
        const BlockHead head = BlockCache::headOf(*block);
        lastRecords = blocks_.recordCount(head, oldLast);
        if (head.next != 0) blocks_.corrupt();
        lastPlain = *block;
    }
    const std::size_t room = oldLast != 0 ? capacity - lastRecords : 0;
    const std::size_t spill = rows.size() > room ? rows.size() - room : 0;
    const std::uint32_t newBlocks = static_cast<std::uint32_t>((spill + capacity - 1) / capacity);
    if (header_.fileBlocks + static_cast<std::uint64_t>(newBlocks) > kMaxBlocks)
        throw EngineError(code::InvalidParameter, {{code::ContextTable, tableName()}});
    const auto firstNew = static_cast<std::uint16_t>(header_.fileBlocks + 1);
    // The buffer stays between calls: touching fresh memory costs more than filling it.
    std::vector<std::uint8_t>& fresh = freshBlocks_;
    fresh.assign(newBlocks * blockSize, 0);
    struct Release {
        std::vector<std::uint8_t>& buffer;
        ~Release() {
            if (buffer.capacity() > (std::size_t{16} << 20))
                std::vector<std::uint8_t>().swap(buffer);
        }
    } release{fresh};
    auto recordOf = [&](std::size_t r) {
        if (r < room)
            return std::span<std::uint8_t>(lastPlain).subspan(6 + (lastRecords + r) * recordSize,
                                                              recordSize);
        const std::size_t k = (r - room) / capacity;
        const std::size_t slot = (r - room) % capacity;
        return std::span<std::uint8_t>(fresh).subspan(k * blockSize + 6 + slot * recordSize,
                                                      recordSize);
    };

    // Every row is checked and encoded, in place, before anything is written.
    std::uint32_t autoInc = header_.autoInc;
    std::vector<PendingBlob> blobs;
    Bytes lastKey;
    if (header_.keyed() && header_.numRecords > 0) {
        const RecordRef last = recordAt(header_.numRecords - 1);
        lastKey.assign(last.block->begin() + static_cast<std::ptrdiff_t>(last.offset),
                       last.block->begin() + static_cast<std::ptrdiff_t>(last.offset + keyWidth));
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto record = recordOf(r);
        codec_->encode(rows[r], autoInc, record, r, blobs);
        if (!header_.keyed()) continue;
        const auto key = record.first(keyWidth);
        if ((r > 0 || header_.numRecords > 0) && compareEncoded(key, lastKey) <= 0)
            throw EngineError(code::KeyViolation, {{code::ContextTable, tableName()}});
        lastKey.assign(key.begin(), key.end());
    }
    std::vector<IndexLeaf> leaves;
    if (header_.keyed()) leaves = currentLeaves();

    // BLOBs first: a record must never point at BLOB space that is not on disk.
    for (const auto& blob : blobs)
        codec_->placeBlob(recordOf(blob.row), blob, blobFile(true).write(blob.data));
    if (!blobs.empty()) blobFile(true).sync();

    // Block heads: the old last block links the new ones, which follow each other.
    const std::uint32_t lastCount =
        oldLast != 0 ? lastRecords + static_cast<std::uint32_t>(std::min(room, rows.size())) : 0;
    auto setCount = [&](std::span<std::uint8_t> block, std::uint32_t records) {
        const auto size = static_cast<std::int32_t>(recordSize);
        putU16(block, 4,
               static_cast<std::uint16_t>((static_cast<std::int32_t>(records) - 1) * size));
    };
    if (oldLast != 0) {
        setCount(lastPlain, lastCount);
        if (newBlocks > 0) putU16(lastPlain, 0, firstNew);
    }
    std::vector<ChainEntry> added;
    std::uint16_t prev = oldLast;
    for (std::uint32_t k = 0; k < newBlocks; ++k) {
        const auto number = static_cast<std::uint16_t>(firstNew + k);
        const auto block = std::span<std::uint8_t>(fresh).subspan(k * blockSize, blockSize);
        const auto records = static_cast<std::uint32_t>(
            std::min<std::size_t>(capacity, spill - static_cast<std::size_t>(k) * capacity));
        putU16(block, 0, k + 1 < newBlocks ? static_cast<std::uint16_t>(number + 1) : 0);
        putU16(block, 2, prev);
        setCount(block, records);
        added.push_back({number, records});
        prev = number;
    }
    // What the caches and the index need from the plain blocks, before they are encrypted.
    std::vector<std::uint8_t> newLastPlain;
    if (newBlocks > 0)
        newLastPlain.assign(fresh.end() - static_cast<std::ptrdiff_t>(blockSize), fresh.end());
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
        for (std::uint32_t k = 0; k < newBlocks; ++k) {
            const auto first = fresh.begin() + static_cast<std::ptrdiff_t>(k * blockSize + 6);
            leaves.push_back({Bytes(first, first + static_cast<std::ptrdiff_t>(keyWidth)),
                              added[k].block, static_cast<std::uint16_t>(added[k].records)});
        }
    }

    // The old header and last block are saved first, so a crash in the middle of the
    // writes below is rolled back at the next open instead of leaving a chain that
    // disagrees with the header.
    RollbackJournal journal(fs_, files_.journal);
    journal.preserve(*file_, 0, kFixedHeaderEnd);
    if (oldLast != 0) journal.preserve(*file_, header_.blockOffset(oldLast), blockSize);
    journal.flush();

    // New blocks past the end of the chain, then the old last block, which links them in.
    // The header, written last, makes them part of the table.
    if (newBlocks > 0) {
        if (header_.key != 0)
            for (std::uint32_t k = 0; k < newBlocks; ++k)
                encryptDataBlock(std::span<std::uint8_t>(fresh).subspan(k * blockSize, blockSize),
                                 header_.key, firstNew + k);
        file_->write(header_.blockOffset(firstNew), fresh);
    }
    if (oldLast != 0) {
        std::vector<std::uint8_t> sealed = lastPlain;
        if (header_.key != 0) encryptDataBlock(sealed, header_.key, oldLast);
        file_->write(header_.blockOffset(oldLast), sealed);
    }
    file_->sync();

    DbHeader updated = header_;
    updated.numRecords += static_cast<std::uint32_t>(rows.size());
    updated.fileBlocks = static_cast<std::uint16_t>(header_.fileBlocks + newBlocks);
    if (updated.firstBlock == 0 && newBlocks > 0) updated.firstBlock = firstNew;
    updated.lastBlock = prev;
    updated.autoInc = autoInc;
    updated.storeCounts();
    file_->write(0, std::span<const std::uint8_t>(updated.bytes).first(kFixedHeaderEnd));
    file_->sync();
    journal.commit();
    header_ = std::move(updated);

    blocks_.refreshBounds();
    if (oldLast != 0) blocks_.put(oldLast, std::move(lastPlain));
    if (newBlocks > 0) blocks_.put(prev, std::move(newLastPlain));
    rowMap_.appended(oldLast, lastCount, added);

    if (header_.keyed()) {
        writePrimaryIndex(fs_, files_.index, keyLayout(), leaves);
        leaves_ = std::move(leaves);
        indexRead_ = true;
    }
}

}  // namespace errlog::engine::paradox

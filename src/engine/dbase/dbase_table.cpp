#include "engine/dbase/dbase_table.h"

#include <algorithm>
#include <limits>

#include "engine/byte_order.h"
#include "engine/dbase/change_lock.h"
#include "engine/dbase/language_driver.h"
#include "engine/dbase/write_refusal.h"
#include "engine/engine_error.h"
#include "engine/rollback_journal.h"

namespace errlog::engine::dbase {

namespace {

// The page of a table that names none: the DOS page the dBASE tools of the time wrote,
// unless the user names another.
constexpr int kDefaultCodePage = 437;
constexpr std::size_t kWindowBytes = 256 * 1024;
// Records looked at in one step of a walk.
constexpr std::uint32_t kRecordsAtOnce = 64;

std::string memoFormatName(MemoFormat format) {
    switch (format) {
        case MemoFormat::Dbt3:
            return "dBASE III";
        case MemoFormat::Dbt4:
            return "dBASE IV";
        case MemoFormat::Fpt:
            return "FoxPro";
        case MemoFormat::None:
            break;
    }
    return "none";
}

void today(int& year, unsigned& month, unsigned& day) {
    const auto now = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day date{now};
    year = static_cast<int>(date.year());
    month = static_cast<unsigned>(date.month());
    day = static_cast<unsigned>(date.day());
}

}  // namespace

DbfHeader readDbfHeader(File& file) {
    const std::string name = file.path().string();
    Bytes fixed(kFixedHeaderSize);
    fixed.resize(file.read(0, fixed));
    Bytes whole(std::max<std::size_t>(headerSizeOf(fixed, name), kFixedHeaderSize));
    whole.resize(file.read(0, whole));
    return parseDbfHeader(whole, name);
}

int codePageOf(const DbfHeader& header, int asked) {
    if (asked != 0) return asked;
    if (const int page = codePageOfMark(header.languageMark)) return page;
    if (const int page = codePageOfDriverName(header.languageName)) return page;
    return kDefaultCodePage;
}

namespace {

bool needsMemoFile(const DbfHeader& header) {
    return std::any_of(header.fields.begin(), header.fields.end(),
                       [&](const DbfField& f) { return pointsIntoMemo(f, header); });
}

}  // namespace

// Tables with memo fields whose version byte claims no memo file: dBASE 7 and FoxPro
// write a .DBT of dBASE IV's layout then, the older ones one of dBASE III's.
MemoFormat memoFormatOf(const DbfHeader& header) {
    if (!needsMemoFile(header)) return MemoFormat::None;
    if (header.memoFormat() != MemoFormat::None) return header.memoFormat();
    return header.level7() ? MemoFormat::Dbt4 : MemoFormat::Dbt3;
}

std::vector<FieldDef> fieldsOf(const DbfHeader& header, const CodePage& codePage) {
    std::vector<FieldDef> fields;
    for (const auto& f : header.fields) {
        FieldDef field;
        field.name = codePage.toUtf8(f.name);
        field.kind = fieldKindOf(f, header);
        field.size = static_cast<int>(f.length);
        fields.push_back(std::move(field));
    }
    return fields;
}

void loadStoredChecks(const DbfHeader& header, const RecordCodec& codec,
                      std::vector<FieldDef>& fields) {
    for (const auto& p : header.properties) {
        FieldCheck& check = fields[p.field].check;
        if (p.kind == PropertyKind::Required) {
            check.required = true;
            continue;
        }
        Bytes stored = p.data;
        stored.resize(header.fields[p.field].length, ' ');
        const Value value = codec.decodeStored(p.field, stored);
        if (isImpossible(value)) continue;
        if (p.kind == PropertyKind::Minimum) check.minimum = value;
        if (p.kind == PropertyKind::Maximum) check.maximum = value;
        if (p.kind == PropertyKind::Default) check.defaultValue = value;
    }
}

std::unique_ptr<Table> DbaseTable::open(const OpenRequest& request) {
    FileSystem& fs = request.fileSystem ? *request.fileSystem : osFileSystem();
    const std::filesystem::path& path = request.dataFile;
    if (!fs.exists(path)) throwFileError(code::TableNotFound, path.string());
    const bool readOnly = request.mode == OpenMode::ReadOnly;

    // A change cut short by a crash is rolled back before anything is read, unless a
    // writer is at work right now.
    const auto journal = tableFiles(path, MemoFormat::None).journal;
    if (fs.exists(journal) && fs.writable(path)) {
        auto guard = fs.open(path, FileAccess::ReadWrite);
        if (guard->tryLock(kChangeLockOffset, 1, true)) RollbackJournal::recover(fs, journal);
    }

    auto file = fs.open(path, FileAccess::Read);
    DbfHeader header = readDbfHeader(*file);
    const int codePage = codePageOf(header, request.codePage);
    const TableFiles files = tableFiles(path, memoFormatOf(header));
    if (!files.memo.empty() && !fs.exists(files.memo))
        throwFileError(code::FileNotFound, files.memo.string());

    auto table = std::unique_ptr<DbaseTable>(new DbaseTable(
        fs, files, std::move(file), std::move(header), codePage, readOnly, request.lockWait));
    const auto index = indexBeside(path);
    const auto refusal = writeRefusal(fs, files, table->header_, index,
                                      table->completeRecords(table->header_.recordCount));
    table->info_.unmaintainedIndex = index;
    if (refusal) {
        if (!readOnly) refuseWriting(*refusal);
        table->info_.readOnlyReason = refusal->reason;
    } else if (!readOnly) {
        table->file_ = fs.open(path, FileAccess::ReadWrite);
        if (table->memo_)
            table->memo_ = std::make_unique<MemoFile>(fs.open(files.memo, FileAccess::ReadWrite),
                                                      table->memo_->format());
    }
    if (!table->file_->tryLock(kOpenLockOffset, 1, false))
        throw EngineError(code::TableInUse, {{code::ContextTable, path.string()}});
    return table;
}

DbaseTable::DbaseTable(FileSystem& fs, TableFiles files, std::unique_ptr<File> file,
                       DbfHeader header, int codePage, bool readOnly,
                       std::chrono::milliseconds lockWait)
    : fs_(fs),
      files_(std::move(files)),
      file_(std::move(file)),
      header_(std::move(header)),
      codePage_(codePage),
      live_([this](std::uint32_t first, std::span<std::uint8_t> flags) {
          return readFlags(first, flags);
      }),
      lockWait_(lockWait) {
    TableStructure& s = info_.structure;
    s.fields = fieldsOf(header_, codePage_);
    s.codePage = codePage_.number();
    s.blockSizeKiB = 0;
    s.level = header_.level();
    info_.driverType = "DBASE";
    info_.dataFile = files_.data;
    info_.sortOrder = header_.languageName;
    info_.encrypted = header_.encrypted;
    info_.readOnly = readOnly;
    info_.details.emplace_back("Version", header_.versionName());
    codec_ = std::make_unique<RecordCodec>(header_, s.fields, codePage_, tableName());
    if (!files_.memo.empty()) {
        memo_ = std::make_unique<MemoFile>(fs_.open(files_.memo, FileAccess::Read),
                                           memoFormatOf(header_));
        info_.details.emplace_back(
            "Memo file", files_.memo.filename().string() + ", " + memoFormatName(memo_->format()) +
                             " layout, blocks of " + std::to_string(memo_->blockSize()) + " bytes");
    }
    loadStoredChecks(header_, *codec_, s.fields);
    live_.setRecords(completeRecords(header_.recordCount));
}

std::uint32_t DbaseTable::completeRecords(std::uint32_t counted) {
    const std::uint64_t size = file_->size();
    if (size <= header_.headerSize) return 0;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(counted, (size - header_.headerSize) / header_.recordSize));
}

std::uint32_t DbaseTable::refreshFromDisk() {
    std::uint8_t fixed[kFixedHeaderSize];
    if (file_->read(0, fixed) < kFixedHeaderSize) throwFileError(code::CorruptHeader, tableName());
    const std::uint32_t counted = getU32(fixed, 4);
    const std::uint32_t records = completeRecords(counted);
    if (counted != header_.recordCount) windowCount_ = 0;
    header_.recordCount = counted;
    live_.setRecords(records);
    return records;
}

std::uint32_t DbaseTable::recordsNow() {
    return snapshot_ ? completeRecords(header_.recordCount) : refreshFromDisk();
}

std::uint32_t DbaseTable::readWalked(std::uint32_t first, std::uint32_t count) {
    // Other programs change and delete rows without a trace in the header: a walk reads the
    // records it looks at from the file each time, a few at once.
    walked_.resize(std::size_t{count} * header_.recordSize);
    const std::size_t got = file_->read(header_.recordOffset(first), walked_);
    return static_cast<std::uint32_t>(got / header_.recordSize);
}

bool DbaseTable::walkedLive(std::uint32_t i) const {
    return walked_[std::size_t{i} * header_.recordSize] != kDeletedFlag;
}

std::optional<std::uint32_t> DbaseTable::liveRecordFrom(std::uint64_t first) {
    const std::uint32_t records = recordsNow();
    while (first < records) {
        const auto from = static_cast<std::uint32_t>(first);
        const std::uint32_t got = readWalked(from, std::min(kRecordsAtOnce, records - from));
        for (std::uint32_t i = 0; i < got; ++i)
            if (walkedLive(i)) return from + i;
        if (got == 0) break;
        first += got;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> DbaseTable::liveRecordBefore(std::uint64_t end) {
    auto to = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, recordsNow()));
    while (to > 0) {
        const std::uint32_t from = to - std::min(to, kRecordsAtOnce);
        for (std::uint32_t i = readWalked(from, to - from); i > 0; --i)
            if (walkedLive(i - 1)) return from + i - 1;
        to = from;
    }
    return std::nullopt;
}

std::optional<RowPlace> DbaseTable::firstPlace() {
    return liveRecordFrom(0);
}

std::optional<RowPlace> DbaseTable::lastPlace() {
    return liveRecordBefore(std::numeric_limits<std::uint64_t>::max());
}

std::optional<RowPlace> DbaseTable::placeAfter(RowPlace place) {
    return liveRecordFrom(place + 1);
}

std::optional<RowPlace> DbaseTable::placeBefore(RowPlace place) {
    return liveRecordBefore(place);
}

std::optional<RowPlace> DbaseTable::nearestPlace(RowPlace place) {
    if (const auto after = liveRecordFrom(place)) return after;
    return liveRecordBefore(place);
}

void DbaseTable::decode(std::span<const std::uint8_t> bytes, Row& into) {
    codec_->decode(
        bytes, [this](std::uint32_t block) { return readMemo(block); }, into);
}

Row DbaseTable::rowAt(RowPlace place) {
    if (place >= recordsNow() || readWalked(static_cast<std::uint32_t>(place), 1) == 0 ||
        !walkedLive(0))
        throw EngineError(code::RecordNotFound, {{code::ContextTable, tableName()}});
    Row row;
    decode(walked_, row);
    return row;
}

std::size_t DbaseTable::readFlags(std::uint32_t first, std::span<std::uint8_t> flags) {
    // Whole records are read, a window at a time, and their first bytes kept.
    std::size_t done = 0;
    while (done < flags.size()) {
        const auto number = static_cast<std::uint32_t>(first + done);
        const auto bytes = record(number);
        if (bytes.empty()) break;
        const std::size_t inWindow =
            std::min<std::size_t>(flags.size() - done, windowFirst_ + windowCount_ - number);
        for (std::size_t i = 0; i < inWindow; ++i)
            flags[done + i] = window_[(number - windowFirst_ + i) * header_.recordSize];
        done += inWindow;
    }
    return done;
}

std::span<const std::uint8_t> DbaseTable::record(std::uint32_t number) {
    if (number < windowFirst_ || number >= windowFirst_ + windowCount_) {
        const std::size_t size = header_.recordSize;
        // Never more than the records the header counts: a small table is read as it is.
        const std::size_t counted = header_.recordCount > number ? header_.recordCount - number : 1;
        const std::size_t count = std::clamp<std::size_t>(kWindowBytes / size, 1, counted);
        window_.resize(count * size);
        const auto got = file_->read(header_.recordOffset(number), window_);
        // Memos are read again with the records that point at them, so a memo another
        // program rewrote is not shown from memory beside its new record.
        if (memo_) memo_->forgetReads();
        windowFirst_ = number;
        windowCount_ = static_cast<std::uint32_t>(got / size);
        if (windowCount_ == 0) return {};
    }
    return std::span<const std::uint8_t>(window_).subspan(
        (number - windowFirst_) * std::size_t{header_.recordSize}, header_.recordSize);
}

std::span<const std::uint8_t> DbaseTable::readMemo(std::uint32_t block) {
    return memo_->read(block);
}

std::uint32_t DbaseTable::rowCount() {
    if (!snapshot_) refreshFromDisk();
    return live_.count();
}

Row DbaseTable::row(std::uint32_t index) {
    Row row;
    readRow(index, row);
    return row;
}

void DbaseTable::readRow(std::uint32_t index, Row& into) {
    for (;;) {
        auto number = live_.record(index);
        if (!number && !snapshot_) {
            refreshFromDisk();
            number = live_.record(index);
        }
        if (!number) throw EngineError(code::RecordNotFound, {{code::ContextTable, tableName()}});
        const auto bytes = record(*number);
        if (bytes.empty())
            throw EngineError(code::RecordNotFound, {{code::ContextTable, tableName()}});
        if (bytes[0] == kDeletedFlag) {
            // Deleted by another program since the flags were scanned.
            live_.forgetFrom(index);
            continue;
        }
        decode(bytes, into);
        return;
    }
}

void DbaseTable::beginSnapshot() {
    refreshFromDisk();
    snapshot_ = true;
}

void DbaseTable::endSnapshot() {
    snapshot_ = false;
}

void DbaseTable::refuseIfReadOnly() const {
    if (info_.readOnly || !info_.readOnlyReason.empty())
        throwFileError(code::TableReadOnly, tableName());
}

void DbaseTable::appendRows(std::span<const Row> rows) {
    refuseIfReadOnly();
    if (rows.empty()) return;
    const std::size_t size = header_.recordSize;
    // Every row is checked before a byte is written.
    Bytes records(rows.size() * size + 1);
    std::vector<std::vector<PendingMemo>> memos(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        codec_->encode(rows[i], std::span<std::uint8_t>(records).subspan(i * size, size), memos[i]);
    records.back() = kEndOfFile;

    const ChangeLock lock(*file_, tableName(), lockWait_);
    refreshFromDisk();
    const std::uint32_t first = header_.recordCount;
    if (completeRecords(first) < first) throwFileError(code::CorruptDataBlock, tableName());
    if (std::uint64_t{first} + rows.size() > 0xFFFFFFFFu)
        throwFileError(code::TableFull, tableName());

    RollbackJournal journal(fs_, files_.journal);
    const std::uint64_t end = header_.recordOffset(first);
    journal.preserve(*file_, 0, kFixedHeaderSize);
    journal.preserve(*file_, end, 1);
    journal.flush();
    if (memo_) {
        MemoAppend added(*memo_);
        for (std::size_t i = 0; i < rows.size(); ++i)
            for (const auto& memo : memos[i])
                codec_->placeMemo(std::span<std::uint8_t>(records).subspan(i * size, size),
                                  memo.field, added.add(memo.data, memo.text));
        if (!added.empty()) {
            added.write(journal);
            memo_->sync();
        }
    }
    // The records and the header take one sync: until the commit, the journal puts the old
    // header and size back.
    file_->write(end, records);

    std::uint8_t fixed[kFixedHeaderSize];
    if (file_->read(0, fixed) < kFixedHeaderSize) throwFileError(code::CorruptHeader, tableName());
    int year = 0;
    unsigned month = 0, day = 0;
    today(year, month, day);
    const auto count = static_cast<std::uint32_t>(first + rows.size());
    storeCountAndDate(fixed, count, year, month, day);
    file_->write(0, fixed);
    file_->sync();
    journal.commit();

    header_.recordCount = count;
    windowCount_ = 0;
    live_.setRecords(count);
}

std::uint32_t DbaseTable::recordOf(std::uint32_t index) {
    windowCount_ = 0;  // read what is on disk now
    for (;;) {
        refreshFromDisk();
        const auto number = live_.record(index);
        if (!number) throw EngineError(code::RecordNotFound, {{code::ContextTable, tableName()}});
        const auto bytes = record(*number);
        if (!bytes.empty() && bytes[0] != kDeletedFlag) return *number;
        live_.forgetFrom(index);
    }
}

std::uint32_t DbaseTable::liveRecordAt(RowPlace place) {
    windowCount_ = 0;  // read what is on disk now
    const auto bytes = place < refreshFromDisk() ? record(static_cast<std::uint32_t>(place))
                                                 : std::span<const std::uint8_t>();
    if (bytes.empty() || bytes[0] == kDeletedFlag)
        throw EngineError(code::RecordNotFound, {{code::ContextTable, tableName()}});
    return static_cast<std::uint32_t>(place);
}

bool DbaseTable::takeRowLock(std::uint32_t number) {
    if (lockedRecords_.contains(number)) return false;
    if (!file_->tryLock(kRowLockBase + number, 1, true))
        throw EngineError(code::RecordLocked, {{code::ContextTable, tableName()}});
    return true;
}

void DbaseTable::releaseRowLock(std::uint32_t number) {
    file_->unlock(kRowLockBase + number, 1);
}

Row DbaseTable::lockRowAt(RowPlace place) {
    refuseIfReadOnly();
    const std::uint32_t number = liveRecordAt(place);
    if (takeRowLock(number)) lockedRecords_.insert(number);
    try {
        return rowAt(number);
    } catch (...) {
        unlockRowAt(number);
        throw;
    }
}

void DbaseTable::unlockRowAt(RowPlace place) {
    const auto number = static_cast<std::uint32_t>(std::min<RowPlace>(place, std::numeric_limits<std::uint32_t>::max()));
    if (lockedRecords_.erase(number) > 0) releaseRowLock(number);
}

Row DbaseTable::lockRow(std::uint32_t index) {
    refuseIfReadOnly();
    const std::uint32_t number = recordOf(index);
    auto row = lockRowAt(number);
    lockedIndexes_[index] = number;
    return row;
}

void DbaseTable::unlockRow(std::uint32_t index) {
    const auto it = lockedIndexes_.find(index);
    if (it == lockedIndexes_.end()) return;
    unlockRowAt(it->second);
    lockedIndexes_.erase(it);
}

void DbaseTable::writeInPlace(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                              const std::vector<PendingMemo>& memos,
                              std::span<std::uint8_t> recordBytes) {
    RollbackJournal journal(fs_, files_.journal);
    journal.preserve(*file_, 0, kFixedHeaderSize);
    journal.preserve(*file_, offset, bytes.size());
    journal.flush();
    if (!memos.empty()) {
        MemoAppend added(*memo_);
        for (const auto& memo : memos)
            codec_->placeMemo(recordBytes, memo.field, added.add(memo.data, memo.text));
        added.write(journal);
        memo_->sync();
    }
    file_->write(offset, bytes);
    std::uint8_t fixed[kFixedHeaderSize];
    if (file_->read(0, fixed) < kFixedHeaderSize) throwFileError(code::CorruptHeader, tableName());
    int year = 0;
    unsigned month = 0, day = 0;
    today(year, month, day);
    storeCountAndDate(fixed, getU32(fixed, 4), year, month, day);
    file_->write(0, fixed);
    file_->sync();
    journal.commit();
    windowCount_ = 0;
}

std::uint32_t DbaseTable::updateRow(std::uint32_t index, const Row& values) {
    refuseIfReadOnly();
    std::uint32_t number = 0;
    {
        const ChangeLock lock(*file_, tableName(), lockWait_);
        number = recordOf(index);
    }
    const auto held = lockedIndexes_.find(index);
    if (held != lockedIndexes_.end() && held->second != number)
        throw EngineError(code::RecordChanged, {{code::ContextTable, tableName()}});
    updateRowAt(number, values);
    lockedIndexes_.erase(index);
    return index;
}

RowPlace DbaseTable::updateRowAt(RowPlace place, const Row& values) {
    refuseIfReadOnly();
    const ChangeLock lock(*file_, tableName(), lockWait_);
    const std::uint32_t number = liveRecordAt(place);
    const bool tookLock = takeRowLock(number);

    try {
        const auto stored = record(number);
        const Bytes old(stored.begin(), stored.end());
        Row oldRow;
        codec_->decode(
            old, [this](std::uint32_t block) { return readMemo(block); }, oldRow);
        Bytes bytes(header_.recordSize);
        std::vector<PendingMemo> memos;
        codec_->encode(values, bytes, memos);
        bytes[0] = old[0];
        // A memo that did not change keeps its blocks.
        std::erase_if(memos, [&](const PendingMemo& memo) {
            if (values[memo.field] != oldRow[memo.field]) return false;
            const DbfField& f = header_.fields[memo.field];
            std::copy_n(old.begin() + f.offset, f.length, bytes.begin() + f.offset);
            return true;
        });
        writeInPlace(header_.recordOffset(number), bytes, memos, bytes);
    } catch (...) {
        if (tookLock) releaseRowLock(number);
        throw;
    }
    if (tookLock) releaseRowLock(number);
    unlockRowAt(number);
    return number;
}

std::uint32_t DbaseTable::insertRow(std::uint32_t, const Row& row) {
    // The format has no order but the file's: a new row goes after the last one.
    append(row);
    return rowCount() - 1;
}

RowPlace DbaseTable::insertRowAt(RowPlace, const Row& row) {
    append(row);
    return header_.recordCount - 1;  // the append left the count at its own last record
}

void DbaseTable::deleteRow(std::uint32_t index) {
    refuseIfReadOnly();
    std::uint32_t number = 0;
    {
        const ChangeLock lock(*file_, tableName(), lockWait_);
        number = recordOf(index);
    }
    deleteRowAt(number);
    lockedIndexes_.erase(index);
    // The rows after it moved up by one; their locks go with them.
    std::map<std::uint32_t, std::uint32_t> shifted;
    for (const auto& [at, locked] : lockedIndexes_) shifted[at > index ? at - 1 : at] = locked;
    lockedIndexes_ = std::move(shifted);
}

void DbaseTable::deleteRowAt(RowPlace place) {
    refuseIfReadOnly();
    const ChangeLock lock(*file_, tableName(), lockWait_);
    const std::uint32_t number = liveRecordAt(place);
    const bool tookLock = takeRowLock(number);
    try {
        const std::uint8_t flag[1] = {kDeletedFlag};
        Bytes none;
        writeInPlace(header_.recordOffset(number), flag, {}, none);
    } catch (...) {
        if (tookLock) releaseRowLock(number);
        throw;
    }
    if (tookLock) releaseRowLock(number);
    unlockRowAt(number);
    live_.erase(number);
}

}  // namespace errlog::engine::dbase

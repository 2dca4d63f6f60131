#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>

#include "engine/codepage.h"
#include "engine/dbase/dbf_header.h"
#include "engine/dbase/live_rows.h"
#include "engine/dbase/memo_file.h"
#include "engine/dbase/record_codec.h"
#include "engine/dbase/table_files.h"
#include "engine/driver.h"

namespace errlog::engine::dbase {

// What an open reads, for the checker to read a table the same way.
DbfHeader readDbfHeader(File& file);
// The page asked for, else the one the header names, else the default.
int codePageOf(const DbfHeader& header, int asked);
// The layout of the memo file the table needs; None when it has no memo field.
MemoFormat memoFormatOf(const DbfHeader& header);
std::vector<FieldDef> fieldsOf(const DbfHeader& header, const CodePage& codePage);
// The validity checks dBASE 7 keeps in the header, into fields.
void loadStoredChecks(const DbfHeader& header, const RecordCodec& codec,
                      std::vector<FieldDef>& fields);

// An open dBASE or FoxPro table. Rows are the records not marked deleted, in file order;
// an open reads the header alone, rows are read when asked.
class DbaseTable final : public Table {
public:
    // Throws EngineError: TableNotFound, a damaged or unsupported header, FileNotFound for a
    // memo file that is not there, TableReadOnly (with the reason) when ReadWrite is asked of
    // a table that cannot be written. Opened read-only, such a table has its reason in
    // info().readOnlyReason.
    static std::unique_ptr<Table> open(const OpenRequest& request);

    const TableInfo& info() const override { return info_; }
    // Rows are walked by record number: finding a row by index, or counting them, takes a
    // scan of the deletion flags before it.
    bool numbersRows() const override { return false; }
    // Counts the live rows: a scan of every record's deletion flag.
    std::uint32_t rowCount() override;
    Row row(std::uint32_t index) override;
    void readRow(std::uint32_t index, Row& into) override;
    void appendRows(std::span<const Row> rows) override;
    void beginSnapshot() override;
    void endSnapshot() override;

    // Changes write in place under the table's change lock and the rollback journal: an
    // update keeps the record where it is, an insert goes after the last record wherever it
    // was asked for, a delete sets the deletion flag and nothing else.
    Row lockRow(std::uint32_t index) override;
    void unlockRow(std::uint32_t index) override;
    std::uint32_t updateRow(std::uint32_t index, const Row& row) override;
    std::uint32_t insertRow(std::uint32_t index, const Row& row) override;
    void deleteRow(std::uint32_t index) override;

    // Places are record numbers; a walk reads only the flags between a row and the next.
    std::optional<RowPlace> firstPlace() override;
    std::optional<RowPlace> lastPlace() override;
    std::optional<RowPlace> placeAfter(RowPlace place) override;
    std::optional<RowPlace> placeBefore(RowPlace place) override;
    std::optional<RowPlace> nearestPlace(RowPlace place) override;
    Row rowAt(RowPlace place) override;
    Row lockRowAt(RowPlace place) override;
    void unlockRowAt(RowPlace place) override;
    RowPlace updateRowAt(RowPlace place, const Row& row) override;
    // After the last record, wherever it was asked for.
    RowPlace insertRowAt(RowPlace place, const Row& row) override;
    void deleteRowAt(RowPlace place) override;

private:
    DbaseTable(FileSystem& fs, TableFiles files, std::unique_ptr<File> file, DbfHeader header,
               int codePage, bool readOnly, std::chrono::milliseconds lockWait);

    std::string tableName() const { return files_.data.string(); }
    // The records there are now: the header's count, or fewer when the file ends sooner.
    std::uint32_t completeRecords(std::uint32_t counted);
    // Takes in records another program appended since; returns the records there are.
    std::uint32_t refreshFromDisk();
    // The records there are now, read again unless a snapshot holds the table still.
    std::uint32_t recordsNow();
    // Reads up to count records from first into walked_ as they are on disk now; returns
    // how many it read. walkedLive: whether the i-th of them is not deleted.
    std::uint32_t readWalked(std::uint32_t first, std::uint32_t count);
    bool walkedLive(std::uint32_t i) const;
    // The first live record at or after first, and the last one before end.
    std::optional<std::uint32_t> liveRecordFrom(std::uint64_t first);
    std::optional<std::uint32_t> liveRecordBefore(std::uint64_t end);
    void decode(std::span<const std::uint8_t> record, Row& into);
    std::size_t readFlags(std::uint32_t first, std::span<std::uint8_t> flags);
    // The record's bytes, through a window of records read at once.
    std::span<const std::uint8_t> record(std::uint32_t number);
    std::span<const std::uint8_t> readMemo(std::uint32_t block);
    void refuseIfReadOnly() const;
    // The record of the live row index as it is on disk now; throws RecordNotFound.
    std::uint32_t recordOf(std::uint32_t index);
    // The record at place when it is live on disk now; throws RecordNotFound.
    std::uint32_t liveRecordAt(RowPlace place);
    // Takes the record's row lock unless this table holds it; false when it held it already.
    bool takeRowLock(std::uint32_t record);
    void releaseRowLock(std::uint32_t record);
    // Writes bytes at offset of the .DBF and the header's date, through the journal.
    void writeInPlace(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                      const std::vector<PendingMemo>& memos, std::span<std::uint8_t> record);

    FileSystem& fs_;
    TableFiles files_;
    std::unique_ptr<File> file_;
    DbfHeader header_;
    CodePage codePage_;
    TableInfo info_;
    std::unique_ptr<RecordCodec> codec_;
    std::unique_ptr<MemoFile> memo_;
    LiveRows live_;
    Bytes window_;  // records [windowFirst_, windowFirst_ + windowCount_)
    Bytes walked_;  // the records a walk read last
    std::uint32_t windowFirst_ = 0;
    std::uint32_t windowCount_ = 0;
    std::chrono::milliseconds lockWait_;
    bool snapshot_ = false;
    std::set<std::uint32_t> lockedRecords_;
    // Row index -> record, for locks taken by index: a change by index must find its row
    // where it locked it.
    std::map<std::uint32_t, std::uint32_t> lockedIndexes_;
};

}  // namespace errlog::engine::dbase

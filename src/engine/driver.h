#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/file_io.h"
#include "engine/table_check.h"
#include "engine/table_structure.h"
#include "engine/value.h"

namespace errlog::engine {

enum class OpenMode { ReadWrite, ReadOnly };

// How long a change waits for another program's change of the same table to end, and a
// read for the moment a change writes, before giving up with TableInUse.
inline constexpr std::chrono::milliseconds kDefaultLockWait{5000};

struct OpenRequest {
    std::filesystem::path dataFile;  // already resolved by the path layer and the driver
    OpenMode mode = OpenMode::ReadWrite;
    std::vector<std::string> passwords;  // registered in the session
    // The code page of a table whose files name none (Paradox 3.x, dBASE without a language
    // driver); 0 leaves the driver's default. A Paradox table that names its page keeps it;
    // a dBASE table takes this one over its mark, which writers often leave wrong.
    int codePage = 0;
    FileSystem* fileSystem = nullptr;
    std::chrono::milliseconds lockWait = kDefaultLockWait;
};

// Where a row stands, for walking a table's rows one by one: the row's index in a table that
// numbers its rows, else what finds the row at once (a record number, a line's offset).
// Places grow in table order, and a row keeps its place while the table is open.
using RowPlace = std::uint64_t;

// An open table. Rows are addressed by their 0-based index in table order (primary-key
// order for keyed tables, stored order otherwise), or walked by place. Rows are read when
// asked; an open reads only the header and the structure.
class Table {
public:
    virtual ~Table() = default;
    virtual const TableInfo& info() const = 0;
    // Whether the table numbers its rows, so that a view may show a row's position among
    // them and their count. A table that does not (dBASE, text) needs a scan of every row
    // to count them or to find a row by its index; views walk its rows by place instead.
    virtual bool numbersRows() const { return true; }
    virtual std::uint32_t rowCount() = 0;
    // Throws an EngineError of the not-found class when index >= rowCount(). A table that
    // another program changed since is read again first, and rowCount() follows it.
    virtual Row row(std::uint32_t index) = 0;
    // The same into a row whose vector and strings are reused, so reading row after row
    // allocates next to nothing. Drivers without a quicker way keep this one.
    virtual void readRow(std::uint32_t index, Row& into) { into = row(index); }
    // Adds rows after the last one (for keyed tables each key must sort after the last
    // row's key, else KeyViolation). Values are checked as at any write; a refused row
    // stops the call with nothing of it written. Everything is on disk when it returns.
    virtual void appendRows(std::span<const Row> rows) = 0;
    void append(const Row& row) { appendRows(std::span<const Row>(&row, 1)); }

    // Holds the table still for a read of many rows, such as a dump: until endSnapshot(),
    // changes made through this engine wait, so the rows read are the table of one moment
    // (rowCount() stays as it was at the start). Throws TableInUse when a change does not
    // end within the table's wait. Drivers whose files nobody changes beneath them keep these.
    virtual void beginSnapshot() {}
    virtual void endSnapshot() {}

    // Changing rows in place. A driver that cannot change rows keeps these defaults, which
    // answer as for a read-only table.
    //
    // Reads the row again from the file and takes this table's write lock on it; throws
    // RecordLocked naming the table when another process holds it.
    virtual Row lockRow(std::uint32_t index);
    virtual void unlockRow(std::uint32_t index);
    // Writes a locked row's new values (a keyed row whose key changed moves) and releases
    // its lock. Returns the row's index afterwards.
    virtual std::uint32_t updateRow(std::uint32_t index, const Row& row);
    // Inserts before index (unkeyed; index == rowCount() appends) or at the row's key
    // position (keyed). Returns the new row's index.
    virtual std::uint32_t insertRow(std::uint32_t index, const Row& row);
    // Throws an error of the not-found class when the row is gone.
    virtual void deleteRow(std::uint32_t index);
    // The values a new row starts with: the validity checks' defaults, else blanks.
    virtual Row newRow();

    // Walking by place, none of which counts the rows of a table that does not number them.
    // The defaults serve a table that does: its places are indexes. nullopt: no such row.
    virtual std::optional<RowPlace> firstPlace();
    virtual std::optional<RowPlace> lastPlace();
    virtual std::optional<RowPlace> placeAfter(RowPlace place);
    virtual std::optional<RowPlace> placeBefore(RowPlace place);
    // The row at place while it is there (other programs may remove rows), else the first
    // after it, else the last; nullopt when the table is empty.
    virtual std::optional<RowPlace> nearestPlace(RowPlace place);
    // Throws an error of the not-found class when there is no row at place.
    virtual Row rowAt(RowPlace place) { return row(indexAt(place)); }
    // Changes by place, as those by index above. An insert goes before the row at place
    // (at the end for the place after the last row), or where the table puts new rows.
    virtual Row lockRowAt(RowPlace place) { return lockRow(indexAt(place)); }
    virtual void unlockRowAt(RowPlace place) { unlockRow(indexAt(place)); }
    virtual RowPlace updateRowAt(RowPlace place, const Row& row) {
        return updateRow(indexAt(place), row);
    }
    virtual RowPlace insertRowAt(RowPlace place, const Row& row) {
        return insertRow(indexAt(place), row);
    }
    virtual void deleteRowAt(RowPlace place) { deleteRow(indexAt(place)); }

private:
    // The index a place stands for in a table that numbers its rows.
    std::uint32_t indexAt(RowPlace place) const;
};

// A snapshot for the length of a scope.
class TableSnapshot {
public:
    explicit TableSnapshot(Table& table) : table_(table) { table_.beginSnapshot(); }
    ~TableSnapshot() { table_.endSnapshot(); }
    TableSnapshot(const TableSnapshot&) = delete;
    TableSnapshot& operator=(const TableSnapshot&) = delete;

private:
    Table& table_;
};

// A table format: Paradox, dBASE, text.
class Driver {
public:
    virtual ~Driver() = default;
    virtual std::string_view type() const = 0;  // "PARADOX", "DBASE", "ASCIIDRV"
    // The data file a resolved table name stands for (e.g. adds ".DB" when there is no
    // extension).
    virtual std::filesystem::path dataFileFor(const std::filesystem::path& name) const = 0;
    virtual std::unique_ptr<Table> open(const OpenRequest& request) = 0;
    // The most rows a table of this structure can hold, where the format sets a limit.
    virtual std::uint64_t maxRows(const TableStructure&) const {
        return std::numeric_limits<std::uint64_t>::max();
    }
    // Creates an empty table; fails if any of its files exists.
    virtual void create(const std::filesystem::path& dataFile, const TableStructure& structure,
                        FileSystem& fs) = 0;
    // What checks and rebuilds tables of this format; null while the driver has none.
    virtual TableChecker* checker() { return nullptr; }
};

// What the driver library hands the session.
struct DriverSet {
    std::vector<std::unique_ptr<Driver>> drivers;
};

}  // namespace errlog::engine

// The entry point of the driver library.
extern "C" errlog::engine::DriverSet* errlogCreateDrivers();

#pragma once

#include "cli/copy_destination.h"

struct sqlite3;
struct sqlite3_stmt;

namespace errlog::cli {

// A table in an SQLite database file, through libsqlite3. The run is one transaction, taken
// at the start (BEGIN IMMEDIATE), so a second copy into the same file waits for it; the
// checkpoints live in the table errlog_copies of the same file.
class SqliteDestination final : public CopyDestination {
public:
    SqliteDestination(std::string path, std::string table);
    ~SqliteDestination() override;

    void open(const engine::TableInfo& source, const std::string& sourceName) override;
    std::optional<CopyCheckpoint> checkpoint() override;
    void forEachRow(const std::function<void(const engine::Row&)>& visit) override;
    void add(engine::Row& row) override;
    bool readsAhead() const override { return true; }
    void commit(const CopyCheckpoint& done) override;
    std::string name() const override { return path_ + " table " + table_; }

private:
    [[noreturn]] void fail(const std::string& what) const;
    void execute(const std::string& sql);
    sqlite3_stmt* prepare(const std::string& sql);
    void insertPending();

    std::string path_;
    std::string table_;
    std::string sourceName_;
    std::vector<engine::FieldDef> fields_;
    std::string columnList_;  // the destination's columns of the source's fields, quoted
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;       // one row
    sqlite3_stmt* insertBatch_ = nullptr;  // a whole batch
    std::vector<engine::Row> batch_;       // rows added and not yet inserted
    std::size_t batchRows_ = 1;
    std::size_t pending_ = 0;
    // Each batch row's dates and times as text while they are bound, so SQLite need not copy
    // them.
    std::vector<std::string> texts_;
    std::uint64_t rowsThere_ = 0;
    std::uint64_t added_ = 0;
    // The database file once more, only to start the kernel writing it (see insertPending).
    int writeback_ = -1;
};

}  // namespace errlog::cli

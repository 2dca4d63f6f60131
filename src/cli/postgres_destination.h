#pragma once

#include "cli/copy_destination.h"

struct pg_conn;

namespace errlog::cli {

// A table on a PostgreSQL server, through libpq: the connection URI as libpq takes it (the
// password from it, PGPASSWORD or ~/.pgpass). The run is one transaction, holding the table
// against other copies into it; rows go in with COPY, and the checkpoints live in the table
// errlog_copies beside it.
class PostgresDestination final : public CopyDestination {
public:
    PostgresDestination(std::string uri, std::string table);
    ~PostgresDestination() override;

    void open(const engine::TableInfo& source, const std::string& sourceName) override;
    std::optional<CopyCheckpoint> checkpoint() override;
    void forEachRow(const std::function<void(const engine::Row&)>& visit) override;
    void add(engine::Row& row) override;
    void commit(const CopyCheckpoint& done) override;
    std::string name() const override { return "PostgreSQL table " + table_; }

private:
    [[noreturn]] void fail(const std::string& what) const;
    // Runs a statement with text parameters; the first row's first column, if any.
    std::optional<std::string> query(const std::string& sql,
                                     const std::vector<std::string>& parameters = {});
    std::string literal(const std::string& text) const;
    void sendCopyData();

    std::string uri_;
    std::string table_;
    std::string sourceName_;
    std::vector<engine::FieldDef> fields_;
    std::string columnList_;    // the destination's columns of the source's fields, quoted
    std::string sourceColumn_;  // the destination's errlog_source column, quoted
    pg_conn* connection_ = nullptr;
    bool created_ = false;  // by this run
    bool binary_ = false;   // rows sent in the binary COPY format
    bool copying_ = false;
    std::string buffer_;
    std::uint64_t rowsThere_ = 0;
    std::uint64_t added_ = 0;
};

}  // namespace errlog::cli

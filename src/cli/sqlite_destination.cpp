#include "cli/sqlite_destination.h"

#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "cli/destination_columns.h"
#include "cli/row_identity.h"
#include "cli/sql_values.h"
#include "cli/value_format.h"

namespace errlog::cli {

namespace {

// Rows one INSERT statement takes, where SQLite allows as many parameters: each statement
// run costs as much as a few rows.
constexpr std::size_t kBatchRows = 64;
// Rows between two starts of writing the database out (see insertPending).
constexpr std::uint64_t kWritebackRows = 16'384;

constexpr const char* kCheckpointTable =
    "CREATE TABLE IF NOT EXISTS errlog_copies (table_name TEXT NOT NULL, errlog_source TEXT NOT "
    "NULL, source_rows INTEGER NOT NULL, source_identity INTEGER NOT NULL, destination_rows "
    "INTEGER NOT NULL, copied_at TEXT NOT NULL, PRIMARY KEY (table_name, errlog_source))";

// A prepared statement for the length of a scope.
class Statement {
public:
    explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    operator sqlite3_stmt*() const { return statement_; }

private:
    sqlite3_stmt* statement_;
};

void bindText(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

std::string columnText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// A column read back as the value the source field had.
engine::Value columnValue(sqlite3_stmt* statement, int column, const engine::FieldDef& field) {
    using engine::FieldKind;
    const int type = sqlite3_column_type(statement, column);
    if (type == SQLITE_NULL) return {};
    switch (field.kind) {
        case FieldKind::Alpha:
        case FieldKind::Memo:
            return columnText(statement, column);
        case FieldKind::Short:
        case FieldKind::Long:
        case FieldKind::AutoIncrement:
            return static_cast<std::int64_t>(sqlite3_column_int64(statement, column));
        case FieldKind::Money:
        case FieldKind::Number:
            return sqlite3_column_double(statement, column);
        case FieldKind::Bcd:
            // NUMERIC keeps a decimal as a number where it can.
            if (type == SQLITE_FLOAT)
                return engine::Decimal{numberText(sqlite3_column_double(statement, column))};
            return engine::Decimal{columnText(statement, column)};
        case FieldKind::Logical:
            return sqlite3_column_int64(statement, column) != 0;
        case FieldKind::Date:
        case FieldKind::Time:
        case FieldKind::Timestamp:
            return parseSqlTemporal(columnText(statement, column), field.kind)
                .value_or(engine::Value{columnText(statement, column)});
        default: {
            const auto* bytes =
                static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, column));
            return engine::Bytes(bytes, bytes + sqlite3_column_bytes(statement, column));
        }
    }
}

void bindValue(sqlite3_stmt* statement, int index, const engine::Value& value,
               std::string& scratch) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                bindText(statement, index, v);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                sqlite3_bind_int64(statement, index, v);
            } else if constexpr (std::is_same_v<T, double>) {
                sqlite3_bind_double(statement, index, v);
            } else if constexpr (std::is_same_v<T, bool>) {
                sqlite3_bind_int(statement, index, v ? 1 : 0);
            } else if constexpr (std::is_same_v<T, engine::Date> ||
                                 std::is_same_v<T, engine::TimeOfDay> ||
                                 std::is_same_v<T, engine::Timestamp>) {
                scratch.clear();
                appendSqlText(scratch, v);
                bindText(statement, index, scratch);
            } else if constexpr (std::is_same_v<T, engine::Decimal>) {
                bindText(statement, index, v.text);
            } else if constexpr (std::is_same_v<T, engine::Bytes>) {
                // An empty blob bound from no memory would be NULL.
                if (v.empty())
                    sqlite3_bind_zeroblob(statement, index, 0);
                else
                    sqlite3_bind_blob(statement, index, v.data(), static_cast<int>(v.size()),
                                      SQLITE_STATIC);
            } else {
                sqlite3_bind_null(statement, index);
            }
        },
        value);
}

}  // namespace

SqliteDestination::SqliteDestination(std::string path, std::string table)
    : path_(std::move(path)), table_(std::move(table)) {}

SqliteDestination::~SqliteDestination() {
    sqlite3_finalize(insert_);
    sqlite3_finalize(insertBatch_);
    // Closing with the transaction open rolls it back.
    sqlite3_close_v2(db_);
    // Only now: closing any descriptor of a file drops every lock the process holds on it,
    // SQLite's among them.
    if (writeback_ >= 0) ::close(writeback_);
}

void SqliteDestination::fail(const std::string& what) const {
    throw std::runtime_error(what + " the SQLite database " + path_ + ": " +
                             (db_ ? sqlite3_errmsg(db_) : "out of memory") +
                             "; nothing was copied");
}

void SqliteDestination::execute(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail("cannot write");
}

sqlite3_stmt* SqliteDestination::prepare(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        fail("cannot read");
    return statement;
}

void SqliteDestination::open(const engine::TableInfo& source, const std::string& sourceName) {
    sourceName_ = sourceName;
    fields_ = source.structure.fields;
    // Splitting a full page of 64 KiB, SQLite takes a buffer of a few pages and gives it back;
    // glibc would hand that memory to the system and ask for it again each time, thousands of
    // calls that stall both cores.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // Nobody reads SQLite's memory statistics, which take a mutex on every allocation. Only
    // before SQLite's first use in the process; later it refuses, and nothing changes.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    // One thread uses the connection: no locking of its mutexes on every call.
    if (sqlite3_open_v2(path_.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        fail("cannot open");
    sqlite3_busy_timeout(db_, 60'000);
    // Memos fit in larger pages without overflow chains; only a new file takes a page size.
    execute("PRAGMA page_size = 65536");
    execute("PRAGMA cache_size = -65536");
    execute("BEGIN IMMEDIATE");

    std::vector<std::string> columns;
    {
        const Statement info(prepare("SELECT name FROM pragma_table_info(?)"));
        bindText(info, 1, table_);
        while (sqlite3_step(info) == SQLITE_ROW) columns.push_back(columnText(info, 0));
    }
    if (columns.empty()) {
        std::string create = "CREATE TABLE " + quotedIdentifier(table_) + " (";
        for (const auto& field : fields_) {
            create += quotedIdentifier(field.name) + " " +
                      sqlColumnType(field.kind, SqlDialect::Sqlite) + ", ";
            columns.push_back(field.name);
        }
        execute(create + "errlog_source TEXT NOT NULL)");
        columns.push_back("errlog_source");
        // Kept up row by row: built at the end it would read every row back, while the rows
        // are written on one core as the source is read on the other.
        execute("CREATE INDEX " + quotedIdentifier(table_ + "_errlog_source") + " ON " +
                quotedIdentifier(table_) + " (errlog_source)");
    }
    auto wanted = fields_;
    wanted.emplace_back().name = "errlog_source";
    const auto indexes = destinationColumns(wanted, columns, name());
    for (std::size_t i = 0; i + 1 < indexes.size(); ++i)
        columnList_ += (i ? ", " : "") + quotedIdentifier(columns[indexes[i]]);
    execute(kCheckpointTable);
    // Parameters numbered row by row; the source's name is the last, shared by every row.
    const auto insertOf = [&](std::size_t rows) {
        const auto sourceParameter = rows * fields_.size() + 1;
        std::string sql = "INSERT OR ROLLBACK INTO " + quotedIdentifier(table_) + " (" +
                          columnList_ + ", " + quotedIdentifier(columns[indexes.back()]) +
                          ") VALUES ";
        for (std::size_t r = 0; r < rows; ++r) {
            sql += r ? ", (" : "(";
            for (std::size_t f = 0; f < fields_.size(); ++f)
                sql += "?" + std::to_string(r * fields_.size() + f + 1) + ", ";
            sql += "?" + std::to_string(sourceParameter) + ")";
        }
        sqlite3_stmt* statement = prepare(sql);
        bindText(statement, static_cast<int>(sourceParameter), sourceName_);
        return statement;
    };
    const auto parameters =
        static_cast<std::size_t>(sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1));
    batchRows_ = std::clamp<std::size_t>((parameters - 1) / fields_.size(), 1, kBatchRows);
    batch_.resize(batchRows_);
    texts_.resize(batchRows_ * fields_.size());
    insert_ = insertOf(1);
    insertBatch_ = insertOf(batchRows_);
    writeback_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
}

std::optional<CopyCheckpoint> SqliteDestination::checkpoint() {
    {
        const Statement count(prepare("SELECT count(*) FROM " + quotedIdentifier(table_) +
                                      " WHERE errlog_source = ?"));
        bindText(count, 1, sourceName_);
        if (sqlite3_step(count) != SQLITE_ROW) fail("cannot read");
        rowsThere_ = static_cast<std::uint64_t>(sqlite3_column_int64(count, 0));
    }
    const Statement recorded(
        prepare("SELECT source_rows, source_identity, destination_rows FROM errlog_copies "
                "WHERE table_name = ? AND errlog_source = ?"));
    bindText(recorded, 1, table_);
    bindText(recorded, 2, sourceName_);
    // Rows removed or added by others since make the record useless.
    if (sqlite3_step(recorded) != SQLITE_ROW ||
        static_cast<std::uint64_t>(sqlite3_column_int64(recorded, 2)) != rowsThere_)
        return std::nullopt;
    return CopyCheckpoint{static_cast<std::uint64_t>(sqlite3_column_int64(recorded, 0)),
                          static_cast<std::uint64_t>(sqlite3_column_int64(recorded, 1))};
}

void SqliteDestination::forEachRow(const std::function<void(const engine::Row&)>& visit) {
    const Statement select(prepare("SELECT " + columnList_ + " FROM " + quotedIdentifier(table_) +
                                   " WHERE errlog_source = ?"));
    bindText(select, 1, sourceName_);
    engine::Row row(fields_.size());
    int status;
    while ((status = sqlite3_step(select)) == SQLITE_ROW) {
        for (std::size_t f = 0; f < fields_.size(); ++f)
            row[f] = columnValue(select, static_cast<int>(f), fields_[f]);
        visit(row);
    }
    if (status != SQLITE_DONE) fail("cannot read");
}

void SqliteDestination::add(engine::Row& row) {
    // Kept until its statement runs, then bound without a copy.
    std::swap(batch_[pending_++], row);
    if (pending_ == batchRows_) insertPending();
}

void SqliteDestination::insertPending() {
    const auto insert = [&](sqlite3_stmt* statement, std::size_t first, std::size_t rows) {
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t f = 0; f < fields_.size(); ++f)
                bindValue(statement, static_cast<int>(r * fields_.size() + f + 1),
                          batch_[first + r][f], texts_[r * fields_.size() + f]);
        if (sqlite3_step(statement) != SQLITE_DONE) fail("cannot write");
        sqlite3_reset(statement);
        added_ += rows;
    };
    // The kernel starts writing what SQLite has written so far, so the disk works while the copy
    // goes on and the sync at COMMIT finds little left.
    if (writeback_ >= 0 && added_ % kWritebackRows == 0)
        ::sync_file_range(writeback_, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (pending_ == batchRows_)
        insert(insertBatch_, 0, batchRows_);
    else
        for (std::size_t r = 0; r < pending_; ++r) insert(insert_, r, 1);
    pending_ = 0;
}

void SqliteDestination::commit(const CopyCheckpoint& done) {
    insertPending();
    const Statement record(
        prepare("INSERT OR REPLACE INTO errlog_copies VALUES (?, ?, ?, ?, ?, datetime('now'))"));
    bindText(record, 1, table_);
    bindText(record, 2, sourceName_);
    sqlite3_bind_int64(record, 3, static_cast<sqlite3_int64>(done.sourceRows));
    sqlite3_bind_int64(record, 4, static_cast<sqlite3_int64>(done.sourceIdentity));
    sqlite3_bind_int64(record, 5, static_cast<sqlite3_int64>(rowsThere_ + added_));
    if (sqlite3_step(record) != SQLITE_DONE) fail("cannot write");
    execute("COMMIT");
}

}  // namespace errlog::cli

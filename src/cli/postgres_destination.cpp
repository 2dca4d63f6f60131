#include "cli/postgres_destination.h"

#include <libpq-fe.h>

#include <memory>
#include <stdexcept>

#include "cli/destination_columns.h"
#include "cli/postgres_copy_binary.h"
#include "cli/postgres_copy_text.h"
#include "cli/sql_values.h"

namespace errlog::cli {

namespace {

// Rows go to the server in small pieces: while the server takes in one, the next is made, and
// it never waits for a large one to be made.
constexpr std::size_t kCopyChunk = 1 << 15;

constexpr const char* kCheckpointTable =
    "CREATE TABLE IF NOT EXISTS errlog_copies (table_name TEXT NOT NULL, errlog_source TEXT NOT "
    "NULL, source_rows BIGINT NOT NULL, source_identity BIGINT NOT NULL, destination_rows BIGINT "
    "NOT NULL, copied_at TIMESTAMPTZ NOT NULL, PRIMARY KEY (table_name, errlog_source))";

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// libpq's messages end in a line break; ours are one line.
std::string trimmed(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

PostgresDestination::PostgresDestination(std::string uri, std::string table)
    : uri_(std::move(uri)), table_(std::move(table)) {}

PostgresDestination::~PostgresDestination() {
    // A transaction not committed ends with the connection, and the server forgets it.
    PQfinish(connection_);
}

void PostgresDestination::fail(const std::string& what) const {
    throw std::runtime_error(what + ": " + trimmed(PQerrorMessage(connection_)) +
                             "; nothing was copied");
}

std::optional<std::string> PostgresDestination::query(const std::string& sql,
                                                      const std::vector<std::string>& parameters) {
    std::vector<const char*> values;
    for (const auto& p : parameters) values.push_back(p.c_str());
    const Result result(PQexecParams(connection_, sql.c_str(), static_cast<int>(values.size()),
                                     nullptr, values.data(), nullptr, nullptr, 0),
                        &PQclear);
    const auto status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        fail("PostgreSQL refused " + sql.substr(0, sql.find(' ')));
    if (PQntuples(result.get()) == 0 || PQgetisnull(result.get(), 0, 0)) return std::nullopt;
    return std::string(PQgetvalue(result.get(), 0, 0));
}

std::string PostgresDestination::literal(const std::string& text) const {
    const std::unique_ptr<char, decltype(&PQfreemem)> quoted(
        PQescapeLiteral(connection_, text.c_str(), text.size()), &PQfreemem);
    if (!quoted) fail("cannot quote a name for PostgreSQL");
    return quoted.get();
}

void PostgresDestination::open(const engine::TableInfo& source, const std::string& sourceName) {
    sourceName_ = sourceName;
    fields_ = source.structure.fields;
    connection_ = PQconnectdb(uri_.c_str());
    if (PQstatus(connection_) != CONNECTION_OK) fail("cannot connect to the PostgreSQL server");
    // The server's notices ("already exists, skipping") are no news to the user.
    PQsetNoticeProcessor(
        connection_, [](void*, const char*) {}, nullptr);
    // Texts and dates in the forms this side writes and reads, doubles to the last digit.
    query("SET client_encoding = 'UTF8'");
    query("SET DateStyle = 'ISO, YMD'");
    query("SET extra_float_digits = 3");
    // Long memos are compressed when stored; lz4 does it several times as fast as the default.
    // A server built without it keeps its default.
    const Result lz4(PQexec(connection_, "SET default_toast_compression = 'lz4'"), &PQclear);
    query("BEGIN");
    query(kCheckpointTable);

    const auto quotedTable = quotedIdentifier(table_);
    std::vector<std::string> columns, types;
    {
        const char* parameter = quotedTable.c_str();
        const Result result(
            PQexecParams(connection_,
                         "SELECT attname, format_type(atttypid, atttypmod) FROM pg_attribute "
                         "WHERE attrelid = to_regclass($1) AND attnum > 0 AND NOT attisdropped "
                         "ORDER BY attnum",
                         1, nullptr, &parameter, nullptr, nullptr, 0),
            &PQclear);
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) fail("PostgreSQL refused SELECT");
        for (int i = 0; i < PQntuples(result.get()); ++i) {
            columns.emplace_back(PQgetvalue(result.get(), i, 0));
            types.emplace_back(PQgetvalue(result.get(), i, 1));
        }
    }
    if (columns.empty()) {
        std::string create = "CREATE TABLE " + quotedTable + " (";
        for (const auto& field : fields_) {
            create += quotedIdentifier(field.name) + " " +
                      sqlColumnType(field.kind, SqlDialect::Postgres) + ", ";
            columns.push_back(field.name);
            types.emplace_back(binaryCopyType(field.kind));
        }
        query(create + "errlog_source TEXT NOT NULL)");
        columns.push_back("errlog_source");
        types.emplace_back("text");
        created_ = true;
    }
    // One copy into a table at a time: the second waits, then finds the first one's rows.
    query("LOCK TABLE " + quotedTable + " IN SHARE ROW EXCLUSIVE MODE");
    auto wanted = fields_;
    wanted.emplace_back().name = "errlog_source";
    const auto indexes = destinationColumns(wanted, columns, name());
    // Rows go in binary, which the server need not parse, when every column has the type copy
    // would give it; as text, which the server converts, into columns of other types.
    binary_ = true;
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        if (i + 1 < indexes.size()) {
            columnList_ += (i ? ", " : "") + quotedIdentifier(columns[indexes[i]]);
            binary_ = binary_ && types[indexes[i]] == binaryCopyType(fields_[i].kind);
        } else {
            sourceColumn_ = quotedIdentifier(columns[indexes[i]]);
            binary_ = binary_ && types[indexes[i]] == "text";
        }
    }
}

std::optional<CopyCheckpoint> PostgresDestination::checkpoint() {
    rowsThere_ = std::stoull(query("SELECT count(*) FROM " + quotedIdentifier(table_) + " WHERE " +
                                       sourceColumn_ + " = $1",
                                   {sourceName_})
                                 .value_or("0"));
    const auto recorded = query(
        "SELECT source_rows || ' ' || source_identity || ' ' || destination_rows FROM "
        "errlog_copies WHERE table_name = $1 AND errlog_source = $2",
        {table_, sourceName_});
    if (!recorded) return std::nullopt;
    std::uint64_t rows = 0, there = 0;
    std::int64_t identity = 0;
    if (std::sscanf(recorded->c_str(), "%lu %ld %lu", &rows, &identity, &there) != 3 ||
        there != rowsThere_)
        return std::nullopt;
    return CopyCheckpoint{rows, static_cast<std::uint64_t>(identity)};
}

void PostgresDestination::forEachRow(const std::function<void(const engine::Row&)>& visit) {
    const std::string sql = "COPY (SELECT " + columnList_ + " FROM " + quotedIdentifier(table_) +
                            " WHERE " + sourceColumn_ + " = " + literal(sourceName_) +
                            ") TO STDOUT";
    {
        const Result started(PQexec(connection_, sql.c_str()), &PQclear);
        if (PQresultStatus(started.get()) != PGRES_COPY_OUT) fail("PostgreSQL refused COPY");
    }
    engine::Row row(fields_.size());
    char* line = nullptr;
    int length;
    while ((length = PQgetCopyData(connection_, &line, 0)) > 0) {
        const std::unique_ptr<char, decltype(&PQfreemem)> owned(line, &PQfreemem);
        std::string_view rest(line, static_cast<std::size_t>(length));
        if (rest.ends_with('\n')) rest.remove_suffix(1);
        for (std::size_t f = 0; f < fields_.size(); ++f) {
            const auto tab = rest.find('\t');
            row[f] = parseCopyField(rest.substr(0, tab), fields_[f]);
            rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
        }
        visit(row);
    }
    if (length == -2) fail("cannot read from the PostgreSQL server");
    const Result ended(PQgetResult(connection_), &PQclear);
    if (PQresultStatus(ended.get()) != PGRES_COMMAND_OK) fail("PostgreSQL refused COPY");
}

void PostgresDestination::sendCopyData() {
    if (PQputCopyData(connection_, buffer_.data(), static_cast<int>(buffer_.size())) != 1)
        fail("cannot send rows to the PostgreSQL server");
    buffer_.clear();
}

void PostgresDestination::add(engine::Row& row) {
    if (!copying_) {
        // A table made in this transaction takes its rows frozen: no later pass over them.
        const std::string sql = "COPY " + quotedIdentifier(table_) + " (" + columnList_ + ", " +
                                sourceColumn_ + ") FROM STDIN (FORMAT " +
                                (binary_ ? "binary" : "text") + (created_ ? ", FREEZE)" : ")");
        const Result started(PQexec(connection_, sql.c_str()), &PQclear);
        if (PQresultStatus(started.get()) != PGRES_COPY_IN) fail("PostgreSQL refused COPY");
        copying_ = true;
        if (binary_) appendBinaryCopyHeader(buffer_);
    }
    if (binary_) {
        appendBinaryCopyRow(buffer_, row, fields_, sourceName_);
    } else {
        for (const auto& value : row) {
            appendCopyField(buffer_, value);
            buffer_ += '\t';
        }
        appendCopyField(buffer_, engine::Value(sourceName_));
        buffer_ += '\n';
    }
    ++added_;
    if (buffer_.size() >= kCopyChunk) sendCopyData();
}

void PostgresDestination::commit(const CopyCheckpoint& done) {
    if (copying_) {
        if (binary_) appendBinaryCopyTrailer(buffer_);
        sendCopyData();
        if (PQputCopyEnd(connection_, nullptr) != 1)
            fail("cannot send rows to the PostgreSQL server");
        const Result ended(PQgetResult(connection_), &PQclear);
        if (PQresultStatus(ended.get()) != PGRES_COMMAND_OK) fail("PostgreSQL refused the rows");
        copying_ = false;
    }
    // An index built once over all rows costs less than one kept up row by row.
    if (created_) query("CREATE INDEX ON " + quotedIdentifier(table_) + " (errlog_source)");
    query(
        "INSERT INTO errlog_copies VALUES ($1, $2, $3, $4, $5, now()) ON CONFLICT (table_name, "
        "errlog_source) DO UPDATE SET source_rows = EXCLUDED.source_rows, source_identity = "
        "EXCLUDED.source_identity, destination_rows = EXCLUDED.destination_rows, copied_at = "
        "EXCLUDED.copied_at",
        {table_, sourceName_, std::to_string(done.sourceRows),
         std::to_string(static_cast<std::int64_t>(done.sourceIdentity)),
         std::to_string(rowsThere_ + added_)});
    query("COMMIT");
    // Marks the new rows' pages all-visible, so the next run counts them from the index alone,
    // and gives the planner the figures of the column it counts by. The other columns, memos
    // above all, would cost several times as much and wait for the server's own ANALYZE. Only
    // the table's owner may; others count slower. Rows copied frozen into a new table have
    // their pages marked already (PostgreSQL 14 on).
    if (added_ > 0 && !created_) {
        const Result vacuum(PQexec(connection_, ("VACUUM (ANALYZE) " + quotedIdentifier(table_) +
                                                 " (" + sourceColumn_ + ")")
                                                    .c_str()),
                            &PQclear);
    }
}

}  // namespace errlog::cli

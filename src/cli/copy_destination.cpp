#include "cli/copy_destination.h"

#include <algorithm>
#include <cctype>

#include "cli/postgres_destination.h"
#include "cli/sqlite_destination.h"
#include "cli/table_file_destination.h"

namespace errlog::cli {

namespace {

bool endsWithNoCase(std::string_view text, std::string_view end) {
    return text.size() >= end.size() &&
           std::equal(
               end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
               [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

std::unique_ptr<CopyDestination> makeCopyDestination(const std::string& text,
                                                     const std::string& table,
                                                     engine::Session& session) {
    if (text.starts_with("postgresql://") || text.starts_with("postgres://"))
        return std::make_unique<PostgresDestination>(text, table);
    if (text.starts_with("sqlite:"))
        return std::make_unique<SqliteDestination>(text.substr(7), table);
    if (endsWithNoCase(text, ".sqlite") || endsWithNoCase(text, ".sqlite3"))
        return std::make_unique<SqliteDestination>(text, table);
    return std::make_unique<TableFileDestination>(session, text);
}

}  // namespace errlog::cli

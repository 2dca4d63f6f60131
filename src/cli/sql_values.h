#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/value.h"

namespace errlog::cli {

enum class SqlDialect { Sqlite, Postgres };

// The column type a field of this kind gets in a table that copy creates.
const char* sqlColumnType(engine::FieldKind kind, SqlDialect dialect);

// A name as an SQL identifier in double quotes, so any letter case and character survives.
std::string quotedIdentifier(std::string_view name);

// Dates and times as both databases read and write them: "2024-01-15", "08:30:00.125",
// "2024-01-15 08:30:00.125", with " BC" for years before 1 (year 0 is 1 BC).
void appendSqlText(std::string& out, engine::Date date);
void appendSqlText(std::string& out, engine::TimeOfDay time);
void appendSqlText(std::string& out, engine::Timestamp timestamp);
// The value of such text for a Date, Time or Timestamp field; none when it is not one
// (fractions of a second are rounded to the millisecond).
std::optional<engine::Value> parseSqlTemporal(std::string_view text, engine::FieldKind kind);

}  // namespace errlog::cli

#pragma once

#include <string>
#include <string_view>

#include "engine/table_structure.h"
#include "engine/value.h"

namespace errlog::cli {

// PostgreSQL's COPY text format: one line a row, tab between fields, \N for NULL, and
// backslash escapes for backslash, tab, line feed and carriage return.

// Appends a value as a field of such a line.
void appendCopyField(std::string& out, const engine::Value& value);
// The value of a field of such a line (still escaped), as the source field held it.
// Throws std::runtime_error for text the field's kind cannot have come from.
engine::Value parseCopyField(std::string_view field, const engine::FieldDef& def);

}  // namespace errlog::cli

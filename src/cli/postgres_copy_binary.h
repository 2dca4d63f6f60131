#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/table_structure.h"
#include "engine/value.h"

namespace errlog::cli {

// PostgreSQL's binary COPY format, which the server takes without parsing text: each value in
// the binary form of the column type copy creates for its field. Only for such columns.

// The PostgreSQL type (as format_type names it) whose binary form these functions write.
const char* binaryCopyType(engine::FieldKind kind);

void appendBinaryCopyHeader(std::string& out);
// A row of the source's fields followed by the text extra (errlog_source).
void appendBinaryCopyRow(std::string& out, const engine::Row& row,
                         const std::vector<engine::FieldDef>& fields, std::string_view extra);
void appendBinaryCopyTrailer(std::string& out);

}  // namespace errlog::cli

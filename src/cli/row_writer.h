#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table_structure.h"
#include "engine/value.h"

namespace errlog::cli {

// Writes a table's rows as text, appended to a string the caller hands out. It keeps no
// state between rows, so threads may share one.
class RowWriter {
public:
    virtual ~RowWriter() = default;

    // What comes before the first row.
    virtual void begin(std::string& out) const = 0;
    // first: the table's first row.
    virtual void row(const engine::Row& row, bool first, std::string& out) const = 0;
    // What comes after the last row; anyRows: a row was written.
    virtual void end(bool anyRows, std::string& out) const = 0;
};

// The formats there are writers for: "csv" and "json".
inline bool isRowFormat(std::string_view format) {
    return format == "csv" || format == "json";
}

// "csv" or "json" for the table's fields; nullptr for any other format name. forTerminal:
// the text is shown to a person, so CSV escapes control characters (JSON always does).
std::unique_ptr<RowWriter> makeRowWriter(std::string_view format,
                                         const std::vector<engine::FieldDef>& fields,
                                         bool forTerminal);

}  // namespace errlog::cli

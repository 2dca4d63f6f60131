#pragma once

#include <string>

#include "engine/codepage.h"
#include "engine/text/text_schema.h"
#include "engine/value.h"

namespace errlog::engine::text {

// Turns a row into a line of a text table in the table's code page: FIXED values padded to
// their widths at their columns (text on the left, the rest on the right), VARYING values
// joined by the separator with text enclosed in the delimiter.
class RowWriter {
public:
    RowWriter(const TextSchema& schema, const CodePage& codePage, std::string tableName);

    // The line without its line end. A value that is too long for its width, holds the
    // delimiter or a line break, is not in the code page or is not one the field's type
    // can take is an EngineError naming the field, and nothing is written.
    std::string line(const Row& row) const;

private:
    std::string valueText(std::size_t field, const Value& value) const;
    [[noreturn]] void refuse(std::uint16_t code, std::size_t field, const std::string& why) const;

    const TextSchema& schema_;
    const CodePage& codePage_;
    std::string tableName_;
};

}  // namespace errlog::engine::text

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/codepage.h"
#include "engine/text/text_schema.h"
#include "engine/value.h"

namespace errlog::engine::text {

// Turns a line of a text table into a row: FIXED lines cut at the schema's columns, VARYING
// lines split at separators outside delimited values (a doubled delimiter inside one stands
// for itself). Blank values and missing trailing ones read as blank.
class RowReader {
public:
    RowReader(const TextSchema& schema, const CodePage& codePage, std::string fileName);

    // line is without its line end; lineNumber counts from 1. A value that does not convert
    // is an EngineError naming the file, the line and the field.
    void read(std::string_view line, std::uint64_t lineNumber, Row& into) const;

private:
    void readFixed(std::string_view line, std::uint64_t lineNumber, Row& into) const;
    void readVarying(std::string_view line, std::uint64_t lineNumber, Row& into) const;
    // The value of a delimited field whose text starts at `at`, after its opening
    // delimiter; `at` moves past the closing one.
    std::string_view delimitedValue(std::string_view line, std::size_t& at,
                                    std::uint64_t lineNumber, const std::string& field) const;
    void convert(std::size_t field, std::string_view text, std::uint64_t lineNumber,
                 Value& into) const;
    [[noreturn]] void fail(std::uint64_t lineNumber, const std::string& field,
                           const std::string& what) const;

    const TextSchema& schema_;
    const CodePage& codePage_;
    std::string fileName_;
    mutable std::string unescaped_;  // a delimited value with its doubled delimiters made single
};

}  // namespace errlog::engine::text

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/row_writer.h"

namespace errlog::cli {

// RFC 4180: a header line of field names, CRLF line ends, a field quoted when it holds a
// comma, a quote, CR or LF, quotes doubled. Blank values are empty fields. Text goes out
// byte for byte, unless escapeControls: then control characters are written as JSON
// escapes them, for a terminal that would act on them.
class CsvWriter final : public RowWriter {
public:
    CsvWriter(const std::vector<engine::FieldDef>& fields, bool escapeControls);
    void begin(std::string& out) const override { out += header_; }
    void row(const engine::Row& row, bool first, std::string& out) const override;
    void end(bool, std::string&) const override {}

private:
    void appendField(std::string_view text, std::string& out) const;

    bool escapeControls_;
    std::string header_;
};

}  // namespace errlog::cli

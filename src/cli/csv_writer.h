#pragma once

#include <ostream>
#include <string>

#include "cli/row_writer.h"

namespace errlog::cli {

// RFC 4180: a header line of field names, CRLF line ends, a field quoted when it holds a
// comma, a quote, CR or LF, quotes doubled. Blank values are empty fields.
class CsvWriter final : public RowWriter {
public:
    explicit CsvWriter(std::ostream& out) : out_(out) {}
    void begin(const std::vector<engine::FieldDef>& fields) override;
    void row(const engine::Row& row) override;
    void end() override {}

private:
    void appendField(std::string_view text);

    std::ostream& out_;
    std::string line_;
};

}  // namespace errlog::cli

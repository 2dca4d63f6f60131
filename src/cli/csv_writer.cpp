#include "cli/csv_writer.h"

#include "cli/value_format.h"

namespace errlog::cli {

void CsvWriter::appendField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        line_ += text;
        return;
    }
    line_ += '"';
    for (const char c : text) {
        if (c == '"') line_ += '"';
        line_ += c;
    }
    line_ += '"';
}

void CsvWriter::begin(const std::vector<engine::FieldDef>& fields) {
    line_.clear();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) line_ += ',';
        appendField(fields[i].name);
    }
    line_ += "\r\n";
    out_ << line_;
}

void CsvWriter::row(const engine::Row& row) {
    line_.clear();
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i) line_ += ',';
        appendField(valueText(row[i]));
    }
    line_ += "\r\n";
    out_ << line_;
}

}  // namespace errlog::cli

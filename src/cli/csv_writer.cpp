#include "cli/csv_writer.h"

#include "cli/text_scan.h"
#include "cli/value_format.h"

namespace errlog::cli {

CsvWriter::CsvWriter(const std::vector<engine::FieldDef>& fields, bool escapeControls)
    : escapeControls_(escapeControls) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) header_ += ',';
        appendField(fields[i].name, header_);
    }
    header_ += "\r\n";
}

void CsvWriter::appendField(std::string_view text, std::string& out) const {
    if (escapeControls_ && findControl(text) != text.size())
        return appendField(withControlsEscaped(text), out);
    if (findCsvSpecial(text) == text.size()) {
        out += text;
        return;
    }
    out += '"';
    for (std::size_t from = 0;;) {
        const auto quote = text.find('"', from);
        if (quote == std::string_view::npos) {
            out.append(text.data() + from, text.size() - from);
            break;
        }
        out.append(text.data() + from, quote + 1 - from);
        out += '"';
        from = quote + 1;
    }
    out += '"';
}

void CsvWriter::row(const engine::Row& row, bool, std::string& out) const {
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i) out += ',';
        // Numbers, dates and base64 hold nothing to quote or escape.
        if (const auto* s = std::get_if<std::string>(&row[i]))
            appendField(*s, out);
        else
            appendValueText(out, row[i]);
    }
    out += "\r\n";
}

}  // namespace errlog::cli

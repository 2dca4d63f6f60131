#include "engine/text/row_writer.h"

#include <algorithm>

#include "engine/engine_error.h"
#include "engine/text/text_value.h"

namespace errlog::engine::text {

RowWriter::RowWriter(const TextSchema& schema, const CodePage& codePage, std::string tableName)
    : schema_(schema), codePage_(codePage), tableName_(std::move(tableName)) {}

void RowWriter::refuse(std::uint16_t c, std::size_t field, const std::string& why) const {
    std::vector<ErrorEntry> entries;
    if (!why.empty()) entries.push_back({code::Reason, why});
    entries.push_back({code::ContextField, schema_.fields[field].name});
    entries.push_back({code::ContextTable, tableName_});
    throw EngineError(c, std::move(entries));
}

std::string RowWriter::valueText(std::size_t field, const Value& value) const {
    const auto& f = schema_.fields[field];
    if (isBlank(value)) return {};
    std::string text;
    if (f.type == TextType::Char) {
        const auto* s = std::get_if<std::string>(&value);
        if (!s) refuse(code::InvalidParameter, field, "The value is not text.");
        auto stored = codePage_.fromUtf8(*s);
        if (!stored) refuse(code::NotInCodePage, field, "");
        text = std::move(*stored);
    } else if (f.type == TextType::Unknown) {
        refuse(code::UnsupportedFieldType, field, "errlog does not write type " + f.typeName + ".");
    } else {
        auto formatted = formatTextValue(f, value);
        if (!formatted)
            refuse(code::InvalidParameter, field,
                   std::string("The value is not one a ") + typeName(f.type) + " field holds.");
        text = std::move(*formatted);
    }
    if (schema_.fileType == TextFileType::Varying) {
        const char delim = schema_.delimiter;
        if (delim != 0 && text.find(delim) != std::string::npos)
            refuse(code::InvalidParameter, field,
                   std::string("A text table's value cannot hold its delimiter ") + delim + ".");
        if (delim == 0 && text.find(schema_.separator) != std::string::npos)
            refuse(code::InvalidParameter, field,
                   std::string("A text table's value cannot hold its separator ") +
                       schema_.separator + ".");
    }
    if (text.find_first_of("\r\n") != std::string::npos)
        refuse(code::InvalidParameter, field, "A text table's value cannot hold a line break.");
    if (text.size() > static_cast<std::size_t>(f.width)) refuse(code::ValueTooLong, field, "");
    return text;
}

std::string RowWriter::line(const Row& row) const {
    const auto& fields = schema_.fields;
    if (row.size() > fields.size())
        throw EngineError(code::InvalidParameter,
                          {{code::Reason, "The row has more values than the table has fields."},
                           {code::ContextTable, tableName_}});
    static const Value kBlank;
    auto valueOf = [&](std::size_t i) -> const Value& { return i < row.size() ? row[i] : kBlank; };
    std::string out;
    if (schema_.fileType == TextFileType::Fixed) {
        out.assign(static_cast<std::size_t>(schema_.recordLength()), ' ');
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const auto text = valueText(i, valueOf(i));
            const auto width = static_cast<std::size_t>(fields[i].width);
            const auto at = static_cast<std::size_t>(fields[i].offset) +
                            (fields[i].type == TextType::Char ? 0 : width - text.size());
            std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
        }
        return out;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += schema_.separator;
        const auto text = valueText(i, valueOf(i));
        // Other values go bare unless they hold the separator (a timestamp's blank).
        const bool enclose =
            schema_.delimiter != 0 && !isBlank(valueOf(i)) &&
            (fields[i].type == TextType::Char || text.find(schema_.separator) != std::string::npos);
        if (enclose) out += schema_.delimiter;
        out += text;
        if (enclose) out += schema_.delimiter;
    }
    return out;
}

}  // namespace errlog::engine::text

#include "engine/text/text_schema.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>

#include "engine/engine_error.h"
#include "engine/text/language_driver.h"

namespace errlog::engine::text {

namespace {

// Wider fields are damage, not a log: they only make a reader allocate.
constexpr int kMaxWidth = 65535;

struct TypeName {
    const char* name;
    TextType type;
};
constexpr TypeName kTypeNames[] = {
    {"CHAR", TextType::Char},     {"FLOAT", TextType::Float},
    {"NUMBER", TextType::Number}, {"LONGINT", TextType::LongInt},
    {"BOOL", TextType::Bool},     {"DATE", TextType::Date},
    {"TIME", TextType::Time},     {"TIMESTAMP", TextType::Timestamp},
};

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::string upper(std::string_view s) {
    std::string u(s);
    for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

class SchemaReader {
public:
    explicit SchemaReader(const std::string& file) : file_(file) {}

    [[noreturn]] void fail(int line, const std::string& what,
                           std::uint16_t c = code::CorruptHeader) const {
        throw EngineError(c, {{code::Reason, "Line " + std::to_string(line) + ": " + what},
                              {code::ContextFile, file_}});
    }

    int number(std::string_view item, int line, const char* what) const {
        item = trim(item);
        int value = -1;
        const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
        if (item.empty() || ec != std::errc() || end != item.data() + item.size() || value < 0 ||
            value > kMaxWidth)
            fail(line, std::string("the ") + what + " is not a number from 0 to 65535");
        return value;
    }

    char character(std::string_view value) const {
        value = trim(value);
        if (value.empty()) return 0;
        const std::string word = upper(value);
        if (word == "TAB" || word == "\\T" || word == "#9" || word == "^I") return '\t';
        return value.front();
    }

    TextField field(std::string_view value, int line) const {
        std::vector<std::string_view> items;
        for (std::size_t start = 0;;) {
            const auto comma = value.find(',', start);
            items.push_back(value.substr(start, comma - start));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        if (items.size() != 5)
            fail(line, "a field line holds five items: name,type,width,decimals,offset");
        TextField f;
        f.name = std::string(trim(items[0]));
        if (f.name.empty()) fail(line, "the field has no name");
        f.typeName = std::string(trim(items[1]));
        f.type = TextType::Unknown;
        for (const auto& t : kTypeNames)
            if (upper(f.typeName) == t.name) f.type = t.type;
        f.width = number(items[2], line, "width");
        f.decimals = number(items[3], line, "number of decimals");
        f.offset = number(items[4], line, "offset");
        if (f.width == 0) fail(line, "the width is 0");
        if (f.type == TextType::Float && f.decimals >= f.width)
            fail(line, "the decimals do not fit the width");
        return f;
    }

    TextSchema read(std::string_view text) {
        TextSchema schema;
        bool sectionSeen = false, fileTypeSeen = false;
        int sectionLine = 1;
        std::map<int, std::pair<TextField, int>> fields;  // number -> field, line
        int line = 0;
        for (std::size_t pos = 0; pos < text.size();) {
            auto end = text.find('\n', pos);
            if (end == std::string_view::npos) end = text.size();
            const auto content = trim(text.substr(pos, end - pos));
            pos = end + 1;
            ++line;
            if (content.empty() || content.front() == ';') continue;
            if (!sectionSeen) {
                if (content.front() != '[' || content.back() != ']' || content.size() < 3)
                    fail(line, "the schema starts with the table name in brackets, [NAME]");
                schema.tableName = std::string(trim(content.substr(1, content.size() - 2)));
                sectionSeen = true;
                sectionLine = line;
                continue;
            }
            const auto eq = content.find('=');
            if (eq == std::string_view::npos) fail(line, "not a line of the form KEY = VALUE");
            const std::string key = upper(trim(content.substr(0, eq)));
            const auto value = content.substr(eq + 1);
            if (key == "FILETYPE") {
                const std::string type = upper(trim(value));
                if (type == "FIXED")
                    schema.fileType = TextFileType::Fixed;
                else if (type == "VARYING")
                    schema.fileType = TextFileType::Varying;
                else
                    fail(line, "FILETYPE is FIXED or VARYING");
                fileTypeSeen = true;
            } else if (key == "CHARSET") {
                schema.charset = std::string(trim(value));
                schema.codePage = codePageOfLanguageDriver(schema.charset);
                if (schema.codePage == 0)
                    fail(line, "language driver " + schema.charset + " is not available",
                         code::DriverNotAvailable);
            } else if (key == "DELIMITER") {
                schema.delimiter = character(value);
            } else if (key == "SEPARATOR") {
                schema.separator = character(value);
            } else if (key.size() > 5 && key.starts_with("FIELD") &&
                       std::all_of(key.begin() + 5, key.end(), [](char c) {
                           return std::isdigit(static_cast<unsigned char>(c));
                       })) {
                int n = 0;
                std::from_chars(key.data() + 5, key.data() + key.size(), n);
                if (n < 1 || fields.contains(n))
                    fail(line, "field number " + key.substr(5) + " is used twice or is 0");
                fields.emplace(n, std::pair{field(value, line), line});
            }
        }
        if (!sectionSeen)
            fail(line + 1, "the schema starts with the table name in brackets, [NAME]");
        if (!fileTypeSeen) fail(sectionLine, "the schema has no FILETYPE");
        if (fields.empty()) fail(line + 1, "the schema has no Field1 line");
        if (schema.charset.empty()) {
            schema.charset = "ascii";
            schema.codePage = codePageOfLanguageDriver(schema.charset);
        }
        const bool fixed = schema.fileType == TextFileType::Fixed;
        if (!fixed && schema.separator == 0)
            fail(sectionLine, "a VARYING schema needs a SEPARATOR");
        if (!fixed && schema.separator == schema.delimiter)
            fail(sectionLine, "the SEPARATOR and the DELIMITER are the same character");
        int expected = 1;
        for (auto& [n, entry] : fields) {
            auto& [f, at] = entry;
            if (n != expected)
                fail(at,
                     "Field" + std::to_string(n) + " follows no Field" + std::to_string(expected));
            if (fixed && !schema.fields.empty()) {
                const auto& before = schema.fields.back();
                if (f.offset < before.offset + before.width)
                    fail(at, "the field overlaps " + before.name);
            }
            if (fixed && f.offset > kMaxWidth) fail(at, "the offset is beyond 65535");
            schema.fields.push_back(std::move(f));
            ++expected;
        }
        return schema;
    }

private:
    const std::string& file_;
};

}  // namespace

int TextSchema::recordLength() const {
    int length = 0;
    for (const auto& f : fields) length = std::max(length, f.offset + f.width);
    return length;
}

TextSchema parseTextSchema(std::string_view text, const std::string& schemaFile) {
    return SchemaReader(schemaFile).read(text);
}

std::string schemaText(const TextSchema& schema) {
    std::string out = "[" + schema.tableName + "]\r\n";
    out +=
        schema.fileType == TextFileType::Fixed ? "FILETYPE = FIXED\r\n" : "FILETYPE = VARYING\r\n";
    out += "CHARSET = " + schema.charset + "\r\n";
    if (schema.fileType == TextFileType::Varying) {
        if (schema.delimiter != 0) out += std::string("DELIMITER = ") + schema.delimiter + "\r\n";
        out += std::string("SEPARATOR = ") + schema.separator + "\r\n";
    }
    for (std::size_t i = 0; i < schema.fields.size(); ++i) {
        const auto& f = schema.fields[i];
        out += "Field" + std::to_string(i + 1) + " = " + f.name + "," + typeName(f.type) + "," +
               std::to_string(f.width) + "," + std::to_string(f.decimals) + "," +
               std::to_string(f.offset) + "\r\n";
    }
    return out;
}

FieldKind fieldKindOf(TextType type) {
    switch (type) {
        case TextType::Float:
            return FieldKind::Number;
        case TextType::Number:
            return FieldKind::Short;
        case TextType::LongInt:
            return FieldKind::Long;
        case TextType::Bool:
            return FieldKind::Logical;
        case TextType::Date:
            return FieldKind::Date;
        case TextType::Time:
            return FieldKind::Time;
        case TextType::Timestamp:
            return FieldKind::Timestamp;
        case TextType::Char:
        case TextType::Unknown:
            return FieldKind::Alpha;
    }
    return FieldKind::Alpha;
}

const char* typeName(TextType type) {
    for (const auto& t : kTypeNames)
        if (t.type == type) return t.name;
    return "CHAR";
}

}  // namespace errlog::engine::text

#include "cli/postgres_copy_text.h"

#include <charconv>
#include <stdexcept>

#include "cli/sql_values.h"
#include "cli/value_format.h"

namespace errlog::cli {

namespace {

using engine::FieldKind;

void appendEscaped(std::string& out, std::string_view text) {
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' && c != '\t' && c != '\n' && c != '\r') continue;
        out.append(text.substr(plain, i - plain));
        out += '\\';
        out += c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : '\\';
        plain = i + 1;
    }
    out.append(text.substr(plain));
}

std::string unescaped(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char c = field[++i];
        switch (c) {
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'v':
                out += '\v';
                break;
            default:
                out += c;
        }
    }
    return out;
}

template <typename T>
T parsed(std::string_view text, const engine::FieldDef& def) {
    T value{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        throw std::runtime_error("the destination's column " + def.name + " holds '" +
                                 std::string(text) + "', which is no " +
                                 engine::fieldKindName(def.kind) + " value");
    return value;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void appendCopyField(std::string& out, const engine::Value& value) {
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                appendEscaped(out, v);
            } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
                char buf[32];
                const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
                out.append(buf, end);
            } else if constexpr (std::is_same_v<T, bool>) {
                out += v ? 't' : 'f';
            } else if constexpr (std::is_same_v<T, engine::Date> ||
                                 std::is_same_v<T, engine::TimeOfDay> ||
                                 std::is_same_v<T, engine::Timestamp>) {
                appendSqlText(out, v);
            } else if constexpr (std::is_same_v<T, engine::Decimal>) {
                out += v.text;
            } else if constexpr (std::is_same_v<T, engine::Bytes>) {
                static constexpr char kHex[] = "0123456789abcdef";
                out += "\\\\x";
                for (const auto b : v) {
                    out += kHex[b >> 4];
                    out += kHex[b & 15];
                }
            } else {
                out += "\\N";
            }
        },
        value);
}

engine::Value parseCopyField(std::string_view field, const engine::FieldDef& def) {
    if (field == "\\N") return {};
    switch (def.kind) {
        case FieldKind::Alpha:
        case FieldKind::Memo:
            return unescaped(field);
        case FieldKind::Short:
        case FieldKind::Long:
        case FieldKind::AutoIncrement:
            return parsed<std::int64_t>(field, def);
        case FieldKind::Money:
        case FieldKind::Number:
            return parsed<double>(field, def);
        case FieldKind::Bcd:
            return engine::Decimal{std::string(field)};
        case FieldKind::Logical:
            return field == "t";
        case FieldKind::Date:
        case FieldKind::Time:
        case FieldKind::Timestamp: {
            if (auto value = parseSqlTemporal(field, def.kind)) return *value;
            throw std::runtime_error("the destination's column " + def.name + " holds '" +
                                     std::string(field) + "', which is no " +
                                     engine::fieldKindName(def.kind) + " value");
        }
        default: {
            const auto text = unescaped(field);
            engine::Bytes bytes;
            for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
                const int high = hexDigit(text[i]), low = hexDigit(text[i + 1]);
                if (high < 0 || low < 0) break;
                bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
            }
            return bytes;
        }
    }
}

}  // namespace errlog::cli

#include "cli/postgres_copy_binary.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace errlog::cli {

namespace {

using engine::FieldKind;

// PostgreSQL counts days and microseconds from 2000-01-01.
const std::int32_t kEpochDays = engine::daysFromCivil(2000, 1, 1);

template <typename T>
void appendBigEndian(std::string& out, T value) {
    using U = std::make_unsigned_t<T>;
    const auto bits = static_cast<U>(value);
    for (int shift = static_cast<int>(sizeof(T) * 8) - 8; shift >= 0; shift -= 8)
        out += static_cast<char>((bits >> shift) & 0xFF);
}

void appendField(std::string& out, std::string_view bytes) {
    appendBigEndian(out, static_cast<std::int32_t>(bytes.size()));
    out.append(bytes);
}

// numeric: base-10000 digits with the weight of the first, a sign and the decimal places.
void appendNumeric(std::string& out, std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative || (!text.empty() && text.front() == '+')) text.remove_prefix(1);
    std::string_view whole = text, fraction;
    if (const auto point = text.find('.'); point != std::string_view::npos) {
        whole = text.substr(0, point);
        fraction = text.substr(point + 1);
    }
    // Whole digits padded in front and fraction digits behind to groups of four.
    std::string digits(static_cast<std::size_t>((4 - whole.size() % 4) % 4), '0');
    digits.append(whole);
    const auto wholeGroups = static_cast<int>(digits.size() / 4);
    digits.append(fraction);
    digits.append((4 - digits.size() % 4) % 4, '0');
    std::vector<std::int16_t> groups;
    for (std::size_t i = 0; i < digits.size(); i += 4)
        groups.push_back(static_cast<std::int16_t>(std::stoi(digits.substr(i, 4))));
    int weight = wholeGroups - 1;
    std::size_t first = 0;
    while (first < groups.size() && groups[first] == 0) {
        ++first;
        --weight;
    }
    std::size_t end = groups.size();
    while (end > first && groups[end - 1] == 0) --end;
    std::string body;
    appendBigEndian(body, static_cast<std::int16_t>(end - first));
    appendBigEndian(body, static_cast<std::int16_t>(end == first ? 0 : weight));
    appendBigEndian(body, static_cast<std::uint16_t>(negative && end > first ? 0x4000 : 0));
    appendBigEndian(body, static_cast<std::int16_t>(fraction.size()));
    for (auto i = first; i < end; ++i) appendBigEndian(body, groups[i]);
    appendField(out, body);
}

void appendValue(std::string& out, const engine::Value& value, FieldKind kind) {
    if (engine::isBlank(value)) {
        appendBigEndian(out, std::int32_t{-1});
        return;
    }
    switch (kind) {
        case FieldKind::Alpha:
        case FieldKind::Memo:
            appendField(out, std::get<std::string>(value));
            return;
        case FieldKind::Short:
            appendBigEndian(out, std::int32_t{2});
            appendBigEndian(out, static_cast<std::int16_t>(std::get<std::int64_t>(value)));
            return;
        case FieldKind::Long:
        case FieldKind::AutoIncrement:
            appendBigEndian(out, std::int32_t{4});
            appendBigEndian(out, static_cast<std::int32_t>(std::get<std::int64_t>(value)));
            return;
        case FieldKind::Money: {
            char text[400];
            const auto end = std::to_chars(text, text + sizeof text, std::get<double>(value),
                                           std::chars_format::fixed)
                                 .ptr;
            appendNumeric(out, std::string_view(text, static_cast<std::size_t>(end - text)));
            return;
        }
        case FieldKind::Bcd:
            appendNumeric(out, std::get<engine::Decimal>(value).text);
            return;
        case FieldKind::Number: {
            std::uint64_t bits;
            const double d = std::get<double>(value);
            std::memcpy(&bits, &d, sizeof bits);
            appendBigEndian(out, std::int32_t{8});
            appendBigEndian(out, bits);
            return;
        }
        case FieldKind::Logical:
            appendBigEndian(out, std::int32_t{1});
            out += std::get<bool>(value) ? '\1' : '\0';
            return;
        case FieldKind::Date:
            appendBigEndian(out, std::int32_t{4});
            appendBigEndian(out, std::get<engine::Date>(value).days - kEpochDays);
            return;
        case FieldKind::Time:
            appendBigEndian(out, std::int32_t{8});
            appendBigEndian(out, std::int64_t{std::get<engine::TimeOfDay>(value).ms} * 1000);
            return;
        case FieldKind::Timestamp:
            appendBigEndian(out, std::int32_t{8});
            appendBigEndian(out, (std::llround(std::get<engine::Timestamp>(value).ms) -
                                  std::int64_t{kEpochDays} * 86'400'000) *
                                     1000);
            return;
        default: {
            const auto& bytes = std::get<engine::Bytes>(value);
            appendField(
                out, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
    }
}

}  // namespace

const char* binaryCopyType(FieldKind kind) {
    switch (kind) {
        case FieldKind::Alpha:
        case FieldKind::Memo:
            return "text";
        case FieldKind::Short:
            return "smallint";
        case FieldKind::Long:
        case FieldKind::AutoIncrement:
            return "integer";
        case FieldKind::Money:
        case FieldKind::Bcd:
            return "numeric";
        case FieldKind::Number:
            return "double precision";
        case FieldKind::Logical:
            return "boolean";
        case FieldKind::Date:
            return "date";
        case FieldKind::Time:
            return "time without time zone";
        case FieldKind::Timestamp:
            return "timestamp without time zone";
        default:
            return "bytea";
    }
}

void appendBinaryCopyHeader(std::string& out) {
    out.append("PGCOPY\n\377\r\n\0", 11);
    appendBigEndian(out, std::int32_t{0});  // flags
    appendBigEndian(out, std::int32_t{0});  // no header extension
}

void appendBinaryCopyRow(std::string& out, const engine::Row& row,
                         const std::vector<engine::FieldDef>& fields, std::string_view extra) {
    appendBigEndian(out, static_cast<std::int16_t>(row.size() + 1));
    for (std::size_t f = 0; f < row.size(); ++f) appendValue(out, row[f], fields[f].kind);
    appendField(out, extra);
}

void appendBinaryCopyTrailer(std::string& out) {
    appendBigEndian(out, std::int16_t{-1});
}

}  // namespace errlog::cli

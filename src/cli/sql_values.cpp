#include "cli/sql_values.h"

#include <charconv>
#include <cmath>

namespace errlog::cli {

namespace {

using engine::FieldKind;

constexpr std::int64_t kMsPerDay = 86'400'000;

// A number of at least width digits, zeros in front; a row's every timestamp passes here.
void appendDigits(std::string& out, long value, int width) {
    char buf[24];
    char* end = buf + sizeof buf;
    char* at = end;
    for (unsigned long rest = static_cast<unsigned long>(value); rest != 0 || end - at < width;
         rest /= 10)
        *--at = static_cast<char>('0' + rest % 10);
    out.append(at, end);
}

void appendDate(std::string& out, std::int32_t days, bool& bc) {
    int year = 0;
    unsigned month = 0, day = 0;
    engine::civilFromDays(days, year, month, day);
    bc = year < 1;
    appendDigits(out, bc ? 1 - year : year, 4);
    out += '-';
    appendDigits(out, month, 2);
    out += '-';
    appendDigits(out, day, 2);
}

void appendTime(std::string& out, std::int64_t ms) {
    appendDigits(out, static_cast<long>(ms / 3'600'000), 2);
    out += ':';
    appendDigits(out, static_cast<long>(ms / 60'000 % 60), 2);
    out += ':';
    appendDigits(out, static_cast<long>(ms / 1000 % 60), 2);
    if (ms % 1000 != 0) {
        out += '.';
        appendDigits(out, static_cast<long>(ms % 1000), 3);
    }
}

std::optional<long> number(std::string_view text) {
    long n = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), n);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || text.empty())
        return std::nullopt;
    return n;
}

// "YYYY-MM-DD", the year of any length; days as Date counts them.
std::optional<std::int32_t> parseDate(std::string_view text, bool bc) {
    const auto second = text.rfind('-');
    const auto first = second == std::string_view::npos ? second : text.rfind('-', second - 1);
    if (first == std::string_view::npos || first == 0) return std::nullopt;
    const auto y = number(text.substr(0, first));
    const auto m = number(text.substr(first + 1, second - first - 1));
    const auto d = number(text.substr(second + 1));
    if (!y || !m || !d || *m < 1 || *m > 12 || *d < 1 || *d > 31) return std::nullopt;
    return engine::daysFromCivil(static_cast<int>(bc ? 1 - *y : *y), static_cast<unsigned>(*m),
                                 static_cast<unsigned>(*d));
}

// "HH:MM:SS" with any fraction; milliseconds.
std::optional<std::int64_t> parseTime(std::string_view text) {
    if (text.size() < 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
    const auto h = number(text.substr(0, 2));
    const auto m = number(text.substr(3, 2));
    const auto s = number(text.substr(6, 2));
    if (!h || !m || !s) return std::nullopt;
    double fraction = 0;
    if (text.size() > 8) {
        if (text[8] != '.') return std::nullopt;
        const auto digits = text.substr(8);
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), fraction);
        if (result.ec != std::errc() || result.ptr != digits.data() + digits.size())
            return std::nullopt;
    }
    return ((*h * 60 + *m) * 60 + *s) * 1000 + std::llround(fraction * 1000);
}

}  // namespace

const char* sqlColumnType(FieldKind kind, SqlDialect dialect) {
    const bool pg = dialect == SqlDialect::Postgres;
    switch (kind) {
        case FieldKind::Alpha:
        case FieldKind::Memo:
            return "TEXT";
        case FieldKind::Short:
            return pg ? "SMALLINT" : "INTEGER";
        case FieldKind::Long:
        case FieldKind::AutoIncrement:
            return "INTEGER";
        case FieldKind::Money:
        case FieldKind::Bcd:
            return "NUMERIC";
        case FieldKind::Number:
            return pg ? "DOUBLE PRECISION" : "REAL";
        case FieldKind::Logical:
            return "BOOLEAN";
        case FieldKind::Date:
            return "DATE";
        case FieldKind::Time:
            return "TIME";
        case FieldKind::Timestamp:
            return "TIMESTAMP";
        case FieldKind::Binary:
        case FieldKind::FormattedMemo:
        case FieldKind::Ole:
        case FieldKind::Graphic:
        case FieldKind::Bytes:
            return pg ? "BYTEA" : "BLOB";
    }
    return "TEXT";
}

std::string quotedIdentifier(std::string_view name) {
    std::string out = "\"";
    for (const char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

void appendSqlText(std::string& out, engine::Date date) {
    bool bc = false;
    appendDate(out, date.days, bc);
    if (bc) out += " BC";
}

void appendSqlText(std::string& out, engine::TimeOfDay time) {
    appendTime(out, time.ms);
}

void appendSqlText(std::string& out, engine::Timestamp timestamp) {
    const auto ms = std::llround(timestamp.ms);
    // Floor division: a day's milliseconds are never negative.
    const auto days = ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
    bool bc = false;
    appendDate(out, static_cast<std::int32_t>(days), bc);
    out += ' ';
    appendTime(out, ms - days * kMsPerDay);
    if (bc) out += " BC";
}

std::optional<engine::Value> parseSqlTemporal(std::string_view text, FieldKind kind) {
    const bool bc = text.ends_with(" BC");
    if (bc) text.remove_suffix(3);
    if (kind == FieldKind::Time) {
        const auto ms = parseTime(text);
        if (!ms) return std::nullopt;
        return engine::TimeOfDay{static_cast<std::int32_t>(*ms)};
    }
    const auto space = text.find_first_of(" T", 1);
    const auto days = parseDate(text.substr(0, space), bc);
    if (!days) return std::nullopt;
    if (kind == FieldKind::Date) return engine::Date{*days};
    const auto ms = space == std::string_view::npos ? std::optional<std::int64_t>(0)
                                                    : parseTime(text.substr(space + 1));
    if (!ms) return std::nullopt;
    return engine::Timestamp{static_cast<double>(*days * kMsPerDay + *ms)};
}

}  // namespace errlog::cli

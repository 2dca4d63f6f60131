#include "cli/value_parse.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace errlog::cli {

namespace {

using engine::FieldKind;
using engine::Value;

std::optional<std::int64_t> integer(std::string_view text) {
    std::int64_t n = 0;
    const auto* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, n);
    if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
    return n;
}

// Exactly `digits` digits at pos, advancing it.
std::optional<int> digitsAt(std::string_view text, std::size_t& pos, std::size_t digits) {
    if (pos + digits > text.size()) return std::nullopt;
    int n = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    pos += digits;
    return n;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

std::optional<engine::Date> dateAt(std::string_view text, std::size_t& pos) {
    const auto y = digitsAt(text, pos, 4);
    if (!y || !expect(text, pos, '-')) return std::nullopt;
    const auto m = digitsAt(text, pos, 2);
    if (!m || !expect(text, pos, '-')) return std::nullopt;
    const auto d = digitsAt(text, pos, 2);
    if (!d || *y < 1 || *m < 1 || *m > 12 || *d < 1) return std::nullopt;
    const std::int32_t days =
        engine::daysFromCivil(*y, static_cast<unsigned>(*m), static_cast<unsigned>(*d));
    // A day past the month's end comes back as another date.
    int y2 = 0;
    unsigned m2 = 0;
    unsigned d2 = 0;
    engine::civilFromDays(days, y2, m2, d2);
    if (y2 != *y || static_cast<int>(m2) != *m || static_cast<int>(d2) != *d) return std::nullopt;
    return engine::Date{days};
}

std::optional<engine::TimeOfDay> timeAt(std::string_view text, std::size_t& pos) {
    const auto h = digitsAt(text, pos, 2);
    if (!h || !expect(text, pos, ':')) return std::nullopt;
    const auto m = digitsAt(text, pos, 2);
    if (!m) return std::nullopt;
    int s = 0;
    int ms = 0;
    if (expect(text, pos, ':')) {
        const auto sec = digitsAt(text, pos, 2);
        if (!sec) return std::nullopt;
        s = *sec;
        if (expect(text, pos, '.')) {
            const auto milli = digitsAt(text, pos, 3);
            if (!milli) return std::nullopt;
            ms = *milli;
        }
    }
    if (*h > 23 || *m > 59 || s > 59) return std::nullopt;
    return engine::TimeOfDay{((*h * 60 + *m) * 60 + s) * 1000 + ms};
}

std::optional<engine::Bytes> fromBase64(std::string_view text) {
    auto valueOf = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    engine::Bytes out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const int v = valueOf(c);
        if (v < 0) return std::nullopt;
        buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(buffer >> bits));
        }
    }
    return out;
}

bool isDecimal(std::string_view text) {
    std::size_t pos = text.starts_with('-') ? 1 : 0;
    std::size_t digits = 0;
    bool point = false;
    for (; pos < text.size(); ++pos) {
        if (text[pos] == '.' && !point) {
            point = true;
        } else if (std::isdigit(static_cast<unsigned char>(text[pos]))) {
            ++digits;
        } else {
            return false;
        }
    }
    return digits > 0;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

Value parseValue(const engine::FieldDef& field, const std::string& text) {
    if (text.empty()) return {};
    auto fail = [&](const char* expected) -> Value {
        throw ConversionError("field " + field.name + ": '" + text + "' is not " + expected);
    };
    switch (field.kind) {
        case FieldKind::Alpha:
        case FieldKind::Memo:
            return text;
        case FieldKind::Short:
        case FieldKind::Long:
        case FieldKind::AutoIncrement: {
            const auto n = integer(text);
            return n ? Value{*n} : fail("a whole number");
        }
        case FieldKind::Number:
        case FieldKind::Money: {
            char* end = nullptr;
            const double d = std::strtod(text.c_str(), &end);
            if (end != text.c_str() + text.size() || !std::isfinite(d) ||
                std::isspace(static_cast<unsigned char>(text[0])))
                return fail("a number");
            return d;
        }
        case FieldKind::Logical: {
            const std::string t = lower(text);
            if (t == "true" || t == "yes" || t == "1") return true;
            if (t == "false" || t == "no" || t == "0") return false;
            return fail("true or false");
        }
        case FieldKind::Date: {
            std::size_t pos = 0;
            const auto d = dateAt(text, pos);
            return d && pos == text.size() ? Value{*d} : fail("a date (YYYY-MM-DD)");
        }
        case FieldKind::Time: {
            std::size_t pos = 0;
            const auto t = timeAt(text, pos);
            return t && pos == text.size() ? Value{*t} : fail("a time (HH:MM:SS)");
        }
        case FieldKind::Timestamp: {
            std::size_t pos = 0;
            const auto d = dateAt(text, pos);
            std::optional<engine::TimeOfDay> t;
            if (d && pos < text.size() && (text[pos] == 'T' || text[pos] == ' ')) {
                ++pos;
                t = timeAt(text, pos);
            }
            if (!d || !t || pos != text.size())
                return fail("a date and time (YYYY-MM-DDTHH:MM:SS)");
            return engine::Timestamp{d->days * 86'400'000.0 + t->ms};
        }
        case FieldKind::Bcd:
            return isDecimal(text) ? Value{engine::Decimal{text}} : fail("a decimal number");
        case FieldKind::Bytes:
        case FieldKind::Binary:
        case FieldKind::FormattedMemo:
        case FieldKind::Ole:
        case FieldKind::Graphic: {
            const auto bytes = fromBase64(text);
            return bytes ? Value{*bytes} : fail("base64");
        }
    }
    return fail("a value of this field");
}

}  // namespace errlog::cli

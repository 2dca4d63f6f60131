#include "engine/text/text_value.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace errlog::engine::text {

namespace {

constexpr std::int32_t kMsPerDay = 86'400'000;

// Reads 1 to maxDigits digits at pos.
bool digits(std::string_view s, std::size_t& pos, int maxDigits, int& value, int minDigits = 1) {
    int n = 0;
    value = 0;
    while (pos < s.size() && n < maxDigits && std::isdigit(static_cast<unsigned char>(s[pos]))) {
        value = value * 10 + (s[pos++] - '0');
        ++n;
    }
    return n >= minDigits;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

int daysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month == 2 && leap ? 29 : kDays[month - 1];
}

std::optional<Date> civilDate(int year, int month, int day) {
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || year < 1)
        return std::nullopt;
    return Date{daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day))};
}

// A date at the start of s; pos moves past it.
std::optional<Date> readDate(std::string_view s, std::size_t& pos) {
    int a, b, c;
    const std::size_t start = pos;
    if (!digits(s, pos, 4, a)) return std::nullopt;
    if (pos - start == 4) {  // YYYY-MM-DD
        if (!expect(s, pos, '-') || !digits(s, pos, 2, b) || !expect(s, pos, '-') ||
            !digits(s, pos, 2, c))
            return std::nullopt;
        return civilDate(a, b, c);
    }
    if (pos - start > 2) return std::nullopt;
    const char sep = pos < s.size() ? s[pos] : 0;
    if (sep != '/' && sep != '.') return std::nullopt;
    ++pos;
    if (!digits(s, pos, 2, b) || !expect(s, pos, sep)) return std::nullopt;
    const std::size_t yearStart = pos;
    if (!digits(s, pos, 4, c)) return std::nullopt;
    const auto yearDigits = pos - yearStart;
    if (yearDigits == 2)
        c += c < 50 ? 2000 : 1900;
    else if (yearDigits != 4)
        return std::nullopt;
    return sep == '/' ? civilDate(c, a, b) : civilDate(c, b, a);
}

bool atEnd(std::string_view s, std::size_t pos) {
    while (pos < s.size() && s[pos] == ' ') ++pos;
    return pos == s.size();
}

std::optional<TimeOfDay> readTime(std::string_view s, std::size_t& pos) {
    int h, m, sec = 0, ms = 0;
    if (!digits(s, pos, 2, h) || !expect(s, pos, ':') || !digits(s, pos, 2, m, 2))
        return std::nullopt;
    if (expect(s, pos, ':')) {
        if (!digits(s, pos, 2, sec, 2)) return std::nullopt;
        if (expect(s, pos, '.')) {
            const std::size_t start = pos;
            if (!digits(s, pos, 3, ms)) return std::nullopt;
            for (auto n = pos - start; n < 3; ++n) ms *= 10;
        }
    }
    std::size_t look = pos;
    while (look < s.size() && s[look] == ' ') ++look;
    if (look + 2 <= s.size() && std::toupper(static_cast<unsigned char>(s[look + 1])) == 'M') {
        const char half = static_cast<char>(std::toupper(static_cast<unsigned char>(s[look])));
        if (half == 'A' || half == 'P') {
            if (h < 1 || h > 12) return std::nullopt;
            h = h % 12 + (half == 'P' ? 12 : 0);
            pos = look + 2;
        }
    }
    if (h > 23 || m > 59 || sec > 59) return std::nullopt;
    return TimeOfDay{((h * 60 + m) * 60 + sec) * 1000 + ms};
}

std::optional<Value> readNumber(std::string_view s) {
    std::string text(s);
    for (auto& c : text) {
        if (c == ',')
            c = '.';
        else if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '+' &&
                 c != 'e' && c != 'E')
            return std::nullopt;  // keeps out inf, nan and hexadecimal
    }
    const char* first = text.data() + (text.starts_with('+') ? 1 : 0);
    double value = 0;
    const auto [end, ec] = std::from_chars(first, text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<Value> readInteger(std::string_view s, std::int64_t least, std::int64_t most) {
    if (s.starts_with('+')) s.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || value < least || value > most)
        return std::nullopt;
    return value;
}

std::optional<Value> readBool(std::string_view s) {
    std::string u(s);
    for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (u == "T" || u == "TRUE" || u == "Y" || u == "YES" || u == "1") return true;
    if (u == "F" || u == "FALSE" || u == "N" || u == "NO" || u == "0") return false;
    return std::nullopt;
}

void writeDate(std::string& out, Date d) {
    int y;
    unsigned m, day;
    civilFromDays(d.days, y, m, day);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u/%02u/%04d", m, day, y);
    out += buf;
}

void writeTime(std::string& out, TimeOfDay t) {
    char buf[24];
    const int ms = t.ms % 1000, s = t.ms / 1000;
    if (ms != 0)
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", s / 3600, s / 60 % 60, s % 60, ms);
    else
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    out += buf;
}

bool writable(Date d) {
    int y;
    unsigned m, day;
    civilFromDays(d.days, y, m, day);
    return isPossible(d) && y >= 1;
}

}  // namespace

std::optional<Value> parseTextValue(TextType type, std::string_view text) {
    std::size_t pos = 0;
    switch (type) {
        case TextType::Char:
        case TextType::Unknown:
            return Value{std::string(text)};
        case TextType::Float:
            return readNumber(text);
        case TextType::Number:
            return readInteger(text, -32767, 32767);
        case TextType::LongInt:
            return readInteger(text, -2147483647, 2147483647);
        case TextType::Bool:
            return readBool(text);
        case TextType::Date: {
            const auto d = readDate(text, pos);
            if (!d || !atEnd(text, pos)) return std::nullopt;
            return *d;
        }
        case TextType::Time: {
            const auto t = readTime(text, pos);
            if (!t || !atEnd(text, pos)) return std::nullopt;
            return *t;
        }
        case TextType::Timestamp: {
            const auto d = readDate(text, pos);
            if (!d) return std::nullopt;
            TimeOfDay t{};
            if (!atEnd(text, pos)) {
                if (text[pos] != ' ' && text[pos] != 'T') return std::nullopt;
                while (++pos < text.size() && text[pos] == ' ') {
                }
                const auto read = readTime(text, pos);
                if (!read || !atEnd(text, pos)) return std::nullopt;
                t = *read;
            }
            return Timestamp{static_cast<double>(d->days) * kMsPerDay + t.ms};
        }
    }
    return std::nullopt;
}

std::optional<std::string> formatTextValue(const TextField& field, const Value& value) {
    std::string out;
    switch (field.type) {
        case TextType::Float: {
            const double* d = std::get_if<double>(&value);
            const std::int64_t* i = std::get_if<std::int64_t>(&value);
            if (!d && !i) return std::nullopt;
            const double v = d ? *d : static_cast<double>(*i);
            if (!std::isfinite(v)) return std::nullopt;
            char buf[400];
            std::snprintf(buf, sizeof buf, "%.*f", field.decimals, v);
            return std::string(buf);
        }
        case TextType::Number:
        case TextType::LongInt: {
            const std::int64_t* i = std::get_if<std::int64_t>(&value);
            const std::int64_t most = field.type == TextType::Number ? 32767 : 2147483647;
            if (!i || *i < -most || *i > most) return std::nullopt;
            return std::to_string(*i);
        }
        case TextType::Bool: {
            const bool* b = std::get_if<bool>(&value);
            if (!b) return std::nullopt;
            return std::string(*b ? "T" : "F");
        }
        case TextType::Date: {
            const Date* d = std::get_if<Date>(&value);
            if (!d || !writable(*d)) return std::nullopt;
            writeDate(out, *d);
            return out;
        }
        case TextType::Time: {
            const TimeOfDay* t = std::get_if<TimeOfDay>(&value);
            if (!t || !isPossible(*t)) return std::nullopt;
            writeTime(out, *t);
            return out;
        }
        case TextType::Timestamp: {
            const Timestamp* ts = std::get_if<Timestamp>(&value);
            if (!ts || !isPossible(*ts)) return std::nullopt;
            const double whole = std::floor(ts->ms);
            const auto days = static_cast<std::int32_t>(std::floor(whole / kMsPerDay));
            const auto ms =
                static_cast<std::int32_t>(whole - static_cast<double>(days) * kMsPerDay);
            if (!writable(Date{days})) return std::nullopt;
            writeDate(out, Date{days});
            out += ' ';
            writeTime(out, TimeOfDay{ms});
            return out;
        }
        case TextType::Char:
        case TextType::Unknown:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace errlog::engine::text

/*
 * Converts dates, times, timestamps, numbers and money amounts to text and back under the user's
 * RegionalFormats. Formatting splits the shortDate or longTime pattern into tokens, either letter
 * runs or literal text, and fills each run from a Parts record. Parsing ignores the pattern's
 * literals: it collects the digit runs of the text, hands them to the date or time parts in the
 * order the pattern names those parts, then checks the ranges. Numeric text passes through a form
 * with '.' as the decimal point, built by plainDigits before parsing and turned back by
 * withSeparator after formatting.
 */
#include "log/regional_formats.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace errlog::log {

namespace {

enum class Part { Day, Month, Year, Hour, Minute, Second, Millisecond, AmPm };

// The defaults are what a value without a date part, such as a time, leaves in the date fields.
struct Parts {
    int year = 1;
    unsigned month = 1;
    unsigned day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};

// One piece of a pattern: a run of one pattern letter, or literal text.
struct Token {
    // Empty for literal text; width is the run length of the letter.
    std::optional<Part> part;
    int width = 0;
    bool lowerCase = false;  // "ap"
    std::string literal;
};

// 'M' is month and 'm' is minute. Both 'h' and 'H' mean hour; 12- or 24-hour display depends only
// on an am/pm token anywhere in the pattern.
std::optional<Part> partOf(char c) {
    switch (c) {
        case 'd':
            return Part::Day;
        case 'M':
            return Part::Month;
        case 'y':
            return Part::Year;
        case 'h':
        case 'H':
            return Part::Hour;
        case 'm':
            return Part::Minute;
        case 's':
            return Part::Second;
        case 'z':
            return Part::Millisecond;
        default:
            return std::nullopt;
    }
}

// Example: "dd/MM/yyyy" gives Day(2), "/", Month(2), "/", Year(4). Quoted text becomes literal,
// and a missing closing quote makes the rest of the pattern literal. Adjacent literal characters
// join into one token through the helper.
std::vector<Token> tokenize(std::string_view pattern) {
    std::vector<Token> tokens;
    auto literal = [&tokens](std::string_view text) {
        if (tokens.empty() || tokens.back().part) tokens.push_back({});
        tokens.back().literal += text;
    };
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '\'') {
            const auto end = pattern.find('\'', i + 1);
            if (end == i + 1) literal("'");  // '' is a quote
            const auto stop = end == std::string_view::npos ? pattern.size() : end;
            literal(pattern.substr(i + 1, stop - i - 1));
            i = stop + 1;
        } else if ((c == 'A' || c == 'a') && i + 1 < pattern.size() &&
                   (pattern[i + 1] == 'P' || pattern[i + 1] == 'p')) {
            tokens.push_back({Part::AmPm, 2, c == 'a', {}});
            i += 2;
        } else if (c == 't') {
            ++i;  // time zone: not shown
        } else if (auto part = partOf(c)) {
            std::size_t run = 1;
            while (i + run < pattern.size() && pattern[i + run] == c) ++run;
            tokens.push_back({part, static_cast<int>(run), false, {}});
            i += run;
        } else {
            literal(pattern.substr(i, 1));
            ++i;
        }
    }
    return tokens;
}

bool hasAmPm(const std::vector<Token>& tokens) {
    for (const auto& t : tokens)
        if (t.part == Part::AmPm) return true;
    return false;
}

// Zero-pads to at least width digits and never truncates: padded(5, 2) is "05", padded(123, 2) is
// "123".
std::string padded(long value, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*ld", width, value);
    return buf;
}

std::string lower(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string format(const RegionalFormats& formats, std::string_view pattern, const Parts& p) {
    const auto tokens = tokenize(pattern);
    const bool twelveHours = hasAmPm(tokens);
    std::string out;
    for (const auto& t : tokens) {
        if (!t.part) {
            out += t.literal;
            continue;
        }
        // Width is capped at 2, so "d" shows at least one digit and "ddd" reads like "dd".
        const int w = std::min(t.width, 2);
        switch (*t.part) {
            case Part::Day:
                out += padded(p.day, w);
                break;
            case Part::Month:
                out += padded(p.month, w);
                break;
            case Part::Year:
                // Short years wrap into 0..99 even for negative years: 1987 with "yy" gives "87".
                out += t.width <= 2 ? padded((p.year % 100 + 100) % 100, 2) : padded(p.year, 4);
                break;
            case Part::Hour: {
                int h = p.hour;
                // In 12-hour mode 0 shows as 12 and 13 as 1.
                if (twelveHours) h = h % 12 == 0 ? 12 : h % 12;
                out += padded(h, w);
                break;
            }
            case Part::Minute:
                out += padded(p.minute, w);
                break;
            case Part::Second:
                out += padded(p.second, w);
                break;
            case Part::Millisecond:
                out += padded(p.millisecond, t.width >= 3 ? 3 : 1);
                break;
            case Part::AmPm: {
                const auto& text = p.hour < 12 ? formats.amText : formats.pmText;
                out += t.lowerCase ? lower(text) : text;
                break;
            }
        }
    }
    return out;
}

// Milliseconds since midnight: 45296789 gives 12:34:56.789.
Parts timeParts(std::int32_t ms) {
    Parts p;
    p.hour = ms / 3600000;
    p.minute = ms / 60000 % 60;
    p.second = ms / 1000 % 60;
    p.millisecond = ms % 1000;
    return p;
}

// The numeric parts that a pattern asks for, in its order.
std::vector<Part> numericOrder(std::string_view pattern) {
    std::vector<Part> order;
    for (const auto& t : tokenize(pattern))
        if (t.part && t.part != Part::AmPm) order.push_back(*t.part);
    return order;
}

struct Scanned {
    std::vector<std::string> numbers;
    bool pm = false;
    bool am = false;
};

// An empty word never matches, so empty am/pm texts never mark the text.
bool containsNoCase(std::string_view text, const std::string& word) {
    return !word.empty() && lower(std::string(text)).find(lower(word)) != std::string::npos;
}

// Every character other than a digit is skipped, separators and letters alike, so "12.03.2024" and
// "12/03/2024" both give 12, 03, 2024.
Scanned scan(const RegionalFormats& formats, std::string_view text) {
    Scanned s;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] >= '0' && text[i] <= '9') {
            std::size_t end = i;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
            s.numbers.emplace_back(text.substr(i, end - i));
            i = end;
        } else {
            ++i;
        }
    }
    s.pm = containsNoCase(text, formats.pmText);
    s.am = containsNoCase(text, formats.amText);
    return s;
}

// At most 9 digits, so stol never exceeds the 32-bit range that long is guaranteed.
std::optional<long> number(const std::string& digits) {
    if (digits.size() > 9) return std::nullopt;
    return std::stol(digits);
}

// Consumes one number per date part, starting at next. Validity is checked by a round trip through
// the day count: 31/04/2023 comes back as 1 May and is refused, and so is 29/02/2023. "24" as a
// year gives 2024, "87" gives 1987, and "024" gives year 24.
bool takeDate(const std::vector<Part>& order, const std::vector<std::string>& numbers,
              std::size_t& next, Parts& p) {
    for (Part part : order) {
        if (part != Part::Day && part != Part::Month && part != Part::Year) continue;
        if (next >= numbers.size()) return false;
        const auto& digits = numbers[next++];
        const auto v = number(digits);
        if (!v) return false;
        if (part == Part::Day) p.day = static_cast<unsigned>(*v);
        if (part == Part::Month) p.month = static_cast<unsigned>(*v);
        // One or two digits name a year near now: 00-49 this century, 50-99 the last.
        if (part == Part::Year)
            p.year = digits.size() <= 2 ? (*v < 50 ? 2000 : 1900) + int(*v) : static_cast<int>(*v);
    }
    if (p.year < 1 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1) return false;
    int y;
    unsigned m, d;
    engine::civilFromDays(engine::daysFromCivil(p.year, p.month, p.day), y, m, d);
    return y == p.year && m == p.month && d == p.day;  // no 31 April
}

// Stops quietly when the numbers run out, but needs at least two time parts and every number used.
// "1:30 PM" gives 13:30, and "12:15 AM" gives 0:15. When both markers are found, pm wins.
bool takeTime(const std::vector<Part>& order, const Scanned& s, std::size_t& next, Parts& p) {
    int taken = 0;
    for (Part part : order) {
        if (part != Part::Hour && part != Part::Minute && part != Part::Second &&
            part != Part::Millisecond)
            continue;
        if (next >= s.numbers.size()) break;
        const auto v = number(s.numbers[next++]);
        if (!v) return false;
        const int n = static_cast<int>(*v);
        if (part == Part::Hour) p.hour = n;
        if (part == Part::Minute) p.minute = n;
        if (part == Part::Second) p.second = n;
        if (part == Part::Millisecond) p.millisecond = n;
        ++taken;
    }
    if (taken < 2 || next != s.numbers.size()) return false;  // hours and minutes at least
    if (s.pm && p.hour < 12) p.hour += 12;
    if (s.am && !s.pm && p.hour == 12) p.hour = 0;
    return p.hour < 24 && p.minute < 60 && p.second < 60 && p.millisecond < 1000;
}

std::int32_t milliseconds(const Parts& p) {
    return ((p.hour * 60 + p.minute) * 60 + p.second) * 1000 + p.millisecond;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// The text with '.' as the decimal point. A full stop typed for the user's decimal separator
// counts too, unless it groups thousands there.
std::string plainDigits(const RegionalFormats& formats, std::string_view text) {
    // With decimal "," and thousands ".", "1.234,5" becomes "1?234.5" and is refused. With
    // thousands " ", "3.5" stays "3.5" and is accepted.
    std::string out;
    const auto& dec = formats.decimalSeparator;
    for (std::size_t i = 0; i < text.size();) {
        if (!dec.empty() && text.substr(i, dec.size()) == dec) {
            out += '.';
            i += dec.size();
        } else if (text[i] == '.' && formats.thousandSeparator == ".") {
            out += '?';  // not a number
            ++i;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Each '.' becomes the decimal separator: "3.25" with "," reads "3,25".
std::string withSeparator(const RegionalFormats& formats, std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '.')
            out += formats.decimalSeparator;
        else
            out += c;
    }
    return out;
}

}  // namespace

std::string formatDate(const RegionalFormats& formats, engine::Date date) {
    Parts p;
    engine::civilFromDays(date.days, p.year, p.month, p.day);
    return format(formats, formats.shortDate, p);
}

std::string formatTime(const RegionalFormats& formats, engine::TimeOfDay time) {
    return format(formats, formats.longTime, timeParts(time.ms));
}

// The day is floored, so -1 ms shows the previous day at 23:59:59.999. An exact midnight shows the
// date alone.
std::string formatTimestamp(const RegionalFormats& formats, engine::Timestamp stamp) {
    const double days = std::floor(stamp.ms / 86400000.0);
    const auto ms = static_cast<std::int32_t>(std::llround(stamp.ms - days * 86400000.0));
    std::string text = formatDate(formats, engine::Date{static_cast<std::int32_t>(days)});
    if (ms != 0) text += " " + formatTime(formats, engine::TimeOfDay{ms});
    return text;
}

// Gives up to 15 significant digits: 0.1 shows as "0.1", and 1e20 as "1e+20".
std::string formatNumber(const RegionalFormats& formats, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", value);
    return withSeparator(formats, buf);
}

// The absolute value is formatted and the sign is put before everything. The buffer is wide enough
// for the hundreds of digits that %f gives for huge values. Example: -1234567.891 with 2 decimals,
// ",", "." and the symbol first gives "-$1,234,567.89". With 0 decimals there is no point and no
// decimal part.
std::string formatMoney(const RegionalFormats& formats, double value) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", formats.currencyDecimals, std::fabs(value));
    const std::string text = buf;
    const auto point = text.find('.');
    const std::string whole = text.substr(0, point);
    std::string grouped;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0) grouped += formats.thousandSeparator;
        grouped += whole[i];
    }
    if (point != std::string::npos) grouped += formats.decimalSeparator + text.substr(point + 1);
    const std::string sign = value < 0 ? "-" : "";
    return formats.currencySymbolFirst ? sign + formats.currencySymbol + grouped
                                       : sign + grouped + " " + formats.currencySymbol;
}

std::string formatDecimal(const RegionalFormats& formats, std::string_view text) {
    return withSeparator(formats, text);
}

std::optional<engine::Date> parseDate(const RegionalFormats& formats, std::string_view text) {
    const auto s = scan(formats, text);
    std::size_t next = 0;
    Parts p;
    // Every digit run must belong to the date, so "12/03/2024 10" is refused.
    if (!takeDate(numericOrder(formats.shortDate), s.numbers, next, p) || next != s.numbers.size())
        return std::nullopt;
    return engine::Date{engine::daysFromCivil(p.year, p.month, p.day)};
}

std::optional<engine::TimeOfDay> parseTime(const RegionalFormats& formats, std::string_view text) {
    const auto s = scan(formats, text);
    std::size_t next = 0;
    Parts p;
    if (!takeTime(numericOrder(formats.longTime), s, next, p)) return std::nullopt;
    return engine::TimeOfDay{milliseconds(p)};
}

std::optional<engine::Timestamp> parseTimestamp(const RegionalFormats& formats,
                                                std::string_view text) {
    const auto s = scan(formats, text);
    std::size_t next = 0;
    Parts p;
    if (!takeDate(numericOrder(formats.shortDate), s.numbers, next, p)) return std::nullopt;
    // A date alone is accepted; any numbers left over must form a whole time.
    if (next < s.numbers.size() && !takeTime(numericOrder(formats.longTime), s, next, p))
        return std::nullopt;
    const double days = engine::daysFromCivil(p.year, p.month, p.day);
    return engine::Timestamp{days * 86400000.0 + milliseconds(p)};
}

std::optional<double> parseNumber(const RegionalFormats& formats, std::string_view text) {
    std::string plain = plainDigits(formats, trimmed(text));
    // from_chars takes a leading '-' but not '+', so a plus sign is stripped first.
    if (!plain.empty() && plain.front() == '+') plain.erase(0, 1);
    if (plain.empty()) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    // Trailing text is refused, and so are "inf" and "nan", which from_chars would read.
    if (ec != std::errc() || end != plain.data() + plain.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Returns canonical text without grouping: "-,5" with decimal "," gives "-0.5", and "12," gives
// "12". "." alone or "1.2.3" is refused, and so is a '?' left by plainDigits.
std::optional<std::string> parseDecimal(const RegionalFormats& formats, std::string_view text) {
    std::string plain = plainDigits(formats, trimmed(text));
    std::string sign;
    if (!plain.empty() && (plain.front() == '+' || plain.front() == '-')) {
        if (plain.front() == '-') sign = "-";
        plain.erase(0, 1);
    }
    const auto point = plain.find('.');
    const std::string whole = plain.substr(0, point);
    const std::string fraction = point == std::string::npos ? "" : plain.substr(point + 1);
    auto digitsOnly = [](const std::string& s) {
        return s.find_first_not_of("0123456789") == std::string::npos;
    };
    if (whole.empty() && fraction.empty()) return std::nullopt;
    if (!digitsOnly(whole) || !digitsOnly(fraction)) return std::nullopt;
    return sign + (whole.empty() ? "0" : whole) + (fraction.empty() ? "" : "." + fraction);
}

}  // namespace errlog::log

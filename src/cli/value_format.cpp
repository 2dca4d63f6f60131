#include "cli/value_format.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace errlog::cli {

using engine::Value;

namespace {

constexpr double kMsPerDay = 86400000.0;

// isoText takes the day number as a 32-bit integer; a timestamp beyond that (only a damaged
// file has one) is shown as its number of milliseconds instead.
bool timestampInRange(double ms) {
    return std::isfinite(ms) && std::fabs(ms / kMsPerDay) < 2147483647.0;
}

}  // namespace

std::string numberText(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    char buf[512];
    const double magnitude = std::fabs(value);
    const auto format = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21)
                            ? std::chars_format::fixed
                            : std::chars_format::general;
    const auto result = std::to_chars(buf, buf + sizeof buf, value, format);
    return std::string(buf, result.ptr);
}

std::string decimalNumberText(const std::string& decimal) {
    std::string_view text = decimal;
    std::string out;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        if (text[0] == '-') out += '-';
        text.remove_prefix(1);
    }
    const auto point = text.find('.');
    auto whole = text.substr(0, point);
    auto fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    while (whole.size() > 1 && whole[0] == '0') whole.remove_prefix(1);
    out += whole.empty() ? "0" : std::string(whole);
    if (!fraction.empty()) {
        out += '.';
        out += fraction;
    }
    return out;
}

std::string base64(const engine::Bytes& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned n = unsigned{bytes[i]} << 16 | unsigned{bytes[i + 1]} << 8 | bytes[i + 2];
        out += kAlphabet[n >> 18];
        out += kAlphabet[n >> 12 & 63];
        out += kAlphabet[n >> 6 & 63];
        out += kAlphabet[n & 63];
    }
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const unsigned n = unsigned{bytes[i]} << 16 | (two ? unsigned{bytes[i + 1]} << 8 : 0u);
        out += kAlphabet[n >> 18];
        out += kAlphabet[n >> 12 & 63];
        out += two ? kAlphabet[n >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::string valueText(const Value& value) {
    if (const auto* bytes = std::get_if<engine::Bytes>(&value)) return base64(*bytes);
    if (const auto* number = std::get_if<double>(&value)) return numberText(*number);
    return engine::plainText(value);
}

void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (u < 0x20) {
                    out += "\\u00";
                    out += kHex[u >> 4];
                    out += kHex[u & 15];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void appendJson(std::string& out, const Value& value) {
    if (engine::isBlank(value)) {
        out += "null";
    } else if (const auto* b = std::get_if<bool>(&value)) {
        out += *b ? "true" : "false";
    } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
        out += std::to_string(*i);
    } else if (const auto* d = std::get_if<double>(&value)) {
        // JSON has no NaN or infinity: those go as text.
        if (std::isfinite(*d))
            out += numberText(*d);
        else
            appendJsonString(out, numberText(*d));
    } else if (const auto* dec = std::get_if<engine::Decimal>(&value)) {
        out += decimalNumberText(dec->text);
    } else if (const auto* ts = std::get_if<engine::Timestamp>(&value);
               ts && !timestampInRange(ts->ms) && std::isfinite(ts->ms)) {
        out += numberText(ts->ms);
    } else {
        appendJsonString(out, valueText(value));
    }
}

std::size_t textWidth(std::string_view utf8) {
    std::size_t n = 0;
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace errlog::cli

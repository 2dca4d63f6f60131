#include "cli/value_format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>

#include "cli/text_scan.h"

namespace errlog::cli {

using engine::Value;

namespace {

// A number's text at out, which has room for NumberTextMax characters; returns the end.
constexpr std::size_t NumberTextMax = 512;

char* writeNumber(char* out, double value) {
    const auto literal = [out](std::string_view text) {
        return std::copy(text.begin(), text.end(), out);
    };
    if (std::isnan(value)) return literal("NaN");
    if (std::isinf(value)) return literal(value < 0 ? "-Infinity" : "Infinity");
    const double magnitude = std::fabs(value);
    const auto format = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21)
                            ? std::chars_format::fixed
                            : std::chars_format::general;
    return std::to_chars(out, out + NumberTextMax, value, format).ptr;
}

void appendInteger(std::string& out, std::int64_t value) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

template <typename DateOrTime>
void appendIso(std::string& out, DateOrTime value) {
    char buf[engine::IsoTextMax];
    out.append(buf, engine::writeIsoText(buf, value));
}

// Writes JSON's escape of a control character (its code point, below 0xA0) at put; returns
// the end.
char* putControlEscape(unsigned char code, char* put) {
    static constexpr char kHex[] = "0123456789abcdef";
    const char* named = code == '\b'   ? "\\b"
                        : code == '\f' ? "\\f"
                        : code == '\n' ? "\\n"
                        : code == '\r' ? "\\r"
                        : code == '\t' ? "\\t"
                                       : nullptr;
    if (named) return std::copy_n(named, 2, put);
    put = std::copy_n("\\u00", 4, put);
    *put++ = kHex[code >> 4];
    *put++ = kHex[code & 15];
    return put;
}

// The most putControlEscape writes.
constexpr std::size_t kEscapeMax = 6;

// Writes the character at text[at] escaped when it is a control character, else as it is;
// returns the bytes it took.
std::size_t appendEscapedControl(std::string& out, std::string_view text, std::size_t at) {
    std::size_t length = 1;
    if (!isControlAt(text, at, length)) {
        out += text[at];
        return 1;
    }
    // A C1 control is 0xC2 and the code point's low byte.
    char escaped[kEscapeMax];
    const auto code = static_cast<unsigned char>(text[at + length - 1]);
    out.append(escaped, putControlEscape(code, escaped));
    return length;
}

// Writes the byte at text[at], which jsonSpecialMask marks, as JSON has it at put;
// returns the bytes of text it took.
std::size_t putJsonSpecial(std::string_view text, std::size_t at, char*& put) {
    // Quotes, backslashes and line breaks are most of what a text holds to escape, and
    // most line breaks are CR LF.
    const char c = text[at];
    if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
        put = std::copy_n("\\r\\n", 4, put);
        return 2;
    }
    if (c == '"' || c == '\\') {
        *put++ = '\\';
        *put++ = c;
        return 1;
    }
    std::size_t length = 1;
    if (!isControlAt(text, at, length)) {
        *put++ = c;
        return 1;
    }
    put = putControlEscape(static_cast<unsigned char>(text[at + length - 1]), put);
    return length;
}

}  // namespace

std::string numberText(double value) {
    char buf[NumberTextMax];
    return std::string(buf, writeNumber(buf, value));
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

void appendValueText(std::string& out, const Value& value) {
    if (const auto* s = std::get_if<std::string>(&value)) {
        out += *s;
    } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
        appendInteger(out, *i);
    } else if (const auto* d = std::get_if<double>(&value)) {
        char buf[NumberTextMax];
        out.append(buf, writeNumber(buf, *d));
    } else if (const auto* ts = std::get_if<engine::Timestamp>(&value)) {
        appendIso(out, *ts);
    } else if (const auto* date = std::get_if<engine::Date>(&value)) {
        appendIso(out, *date);
    } else if (const auto* time = std::get_if<engine::TimeOfDay>(&value)) {
        appendIso(out, *time);
    } else if (const auto* bytes = std::get_if<engine::Bytes>(&value)) {
        out += base64(*bytes);
    } else {
        out += engine::plainText(value);
    }
}

std::string valueText(const Value& value) {
    std::string out;
    appendValueText(out, value);
    return out;
}

void appendJsonString(std::string& out, std::string_view text) {
    // Escaped sixteen bytes at a time into a buffer here, which goes to out when full: memos
    // hold a line break every few words, and an append for each run between them would cost
    // more than the copy. Each block is copied whole, and again from past each escape, so no
    // copy's length depends on where the escapes are.
    constexpr std::size_t kBlock = 16;
    char buffer[4096];
    // Room for a block of escapes, and for the last whole copy past its end.
    char* const full = buffer + sizeof buffer - kBlock * kEscapeMax - kBlock;
    char* put = buffer;
    *put++ = '"';
    for (std::size_t at = 0; at < text.size();) {
        if (put > full) {
            out.append(buffer, put);
            put = buffer;
        }
        const std::size_t length = std::min(kBlock, text.size() - at);
        char block[2 * kBlock] = {};
        if (length == kBlock)
            std::copy_n(text.data() + at, kBlock, block);
        else
            std::copy_n(text.data() + at, length, block);
        unsigned mask = jsonSpecialMask(block) & ((1u << length) - 1);
        std::copy_n(block, kBlock, put);
        std::size_t done = 0;  // bytes of the block written
        while (mask != 0) {
            const auto special = static_cast<std::size_t>(std::countr_zero(mask));
            put += special - done;
            done = special + putJsonSpecial(text, at + special, put);
            // A CR LF or a C1 control may end past the block; the next block starts after it.
            mask &= done < kBlock ? ~0u << done : 0u;
            std::copy_n(block + std::min(done, kBlock), kBlock, put);
        }
        if (done < length) put += length - done;
        at += std::max(done, length);
    }
    *put++ = '"';
    out.append(buffer, put);
}

std::string withControlsEscaped(std::string_view text) {
    std::string out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = findControl(text, from);
        out.append(text.data() + from, at - from);
        if (at == text.size()) return out;
        from = at + appendEscapedControl(out, text, at);
    }
}

void appendJson(std::string& out, const Value& value) {
    if (engine::isBlank(value)) {
        out += "null";
    } else if (const auto* s = std::get_if<std::string>(&value)) {
        appendJsonString(out, *s);
    } else if (const auto* b = std::get_if<bool>(&value)) {
        out += *b ? "true" : "false";
    } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
        appendInteger(out, *i);
    } else if (const auto* d = std::get_if<double>(&value)) {
        // JSON has no NaN or infinity: those go as text.
        if (std::isfinite(*d)) {
            appendValueText(out, value);
        } else {
            out += '"';
            appendValueText(out, value);
            out += '"';
        }
    } else if (const auto* dec = std::get_if<engine::Decimal>(&value)) {
        out += decimalNumberText(dec->text);
    } else {
        // Dates, times and base64 need no escapes.
        out += '"';
        appendValueText(out, value);
        out += '"';
    }
}

std::size_t textWidth(std::string_view utf8) {
    std::size_t n = 0;
    for (const char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace errlog::cli

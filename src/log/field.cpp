#include "log/field.h"

#include <charconv>
#include <cstdio>
#include <limits>

#include "engine/utf8.h"
#include "log/log_error.h"
#include "log/log_table.h"

namespace errlog::log {

namespace {

using engine::FieldKind;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// The first count code points of UTF-8 text.
std::string_view firstCharacters(std::string_view text, int count) {
    int seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool lead = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (lead && seen++ == count) return text.substr(0, i);
    }
    return text;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        if (up(a[i]) != up(b[i])) return false;
    }
    return true;
}

}  // namespace

Field::Field(LogTable& table, int index, const engine::FieldDef& def)
    : table_(table), index_(index), def_(def) {}

int Field::size() const {
    return kind() == FieldKind::Alpha ? def_.size : 0;
}

bool Field::readOnly() const {
    switch (kind()) {
        case FieldKind::AutoIncrement:
        case FieldKind::Binary:
        case FieldKind::FormattedMemo:
        case FieldKind::Ole:
        case FieldKind::Graphic:
        case FieldKind::Bytes:
            return true;
        default:
            return false;
    }
}

FieldAlignment Field::alignment() const {
    switch (kind()) {
        case FieldKind::Short:
        case FieldKind::Long:
        case FieldKind::AutoIncrement:
        case FieldKind::Number:
        case FieldKind::Money:
        case FieldKind::Bcd:
            return FieldAlignment::Right;
        default:
            return FieldAlignment::Left;
    }
}

bool Field::canModify() const {
    return !readOnly() && table_.canModify();
}

bool Field::isValidChar(char32_t ch) const {
    const bool digitOrSign = (ch >= U'0' && ch <= U'9') || ch == U'+' || ch == U'-';
    // A separator is compared by its first character, which is all a key gives.
    auto firstOf = [](const std::string& text) {
        std::size_t pos = 0;
        return text.empty() ? engine::InvalidCodePoint : engine::nextCodePoint(text, pos);
    };
    const auto& formats = table_.formats();
    const bool separator =
        ch == firstOf(formats.decimalSeparator) || (ch == U'.' && formats.thousandSeparator != ".");
    switch (kind()) {
        case FieldKind::Short:
        case FieldKind::Long:
        case FieldKind::AutoIncrement:
            return digitOrSign;
        case FieldKind::Number:
        case FieldKind::Money:
            return digitOrSign || separator || ch == U'e' || ch == U'E';
        case FieldKind::Bcd:
            return digitOrSign || separator;
        default:
            return true;
    }
}

const engine::Value& Field::value() const {
    return table_.fieldValue(index_);
}

std::string Field::displayText(const engine::Value& v) const {
    const auto& formats = table_.formats();
    switch (kind()) {
        case FieldKind::Memo:
            return "(Memo)";
        case FieldKind::Binary:
        case FieldKind::FormattedMemo:
            return "(BLOB)";
        case FieldKind::Graphic:
            return "(Graphic)";
        case FieldKind::Ole:
            return "(OLE)";
        case FieldKind::Bytes:
            return "(Bytes)";
        default:
            break;
    }
    if (const auto* d = std::get_if<double>(&v))
        return kind() == FieldKind::Money ? formatMoney(formats, *d) : formatNumber(formats, *d);
    if (const auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
    if (const auto* d = std::get_if<engine::Date>(&v)) return formatDate(formats, *d);
    if (const auto* t = std::get_if<engine::TimeOfDay>(&v)) return formatTime(formats, *t);
    if (const auto* ts = std::get_if<engine::Timestamp>(&v)) return formatTimestamp(formats, *ts);
    if (const auto* dec = std::get_if<engine::Decimal>(&v))
        return formatDecimal(formats, dec->text);
    return engine::plainText(v);
}

std::string Field::editText() const {
    if (kind() == FieldKind::Memo) return asString();
    if (const auto* d = std::get_if<double>(&value())) return formatNumber(table_.formats(), *d);
    return displayText();
}

std::string Field::asString() const {
    if (const auto* s = std::get_if<std::string>(&value())) return *s;
    return engine::isTextKind(kind()) ? std::string() : editText();
}

void Field::refuse(const std::string& what, std::string_view text) const {
    throw FieldError("'" + std::string(text) + "' is not a valid " + what + " for field '" +
                     name() + "'");
}

engine::Value Field::integerFrom(std::string_view text) const {
    std::string_view digits = trimmed(text);
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        refuse("integer value", text);
    const bool isShort = kind() == FieldKind::Short;
    const double low = isShort ? std::numeric_limits<std::int16_t>::min()
                               : std::numeric_limits<std::int32_t>::min();
    const double high = isShort ? std::numeric_limits<std::int16_t>::max()
                                : std::numeric_limits<std::int32_t>::max();
    if (static_cast<double>(n) < low || static_cast<double>(n) > high) {
        char buf[400];
        std::snprintf(buf, sizeof buf,
                      "%g is not a valid value for field '%s'. The allowed range is %g to %g",
                      static_cast<double>(n), name().c_str(), low, high);
        throw FieldError(buf);
    }
    return n;
}

void Field::setText(std::string_view text) {
    if (readOnly()) throw FieldError("Field '" + name() + "' cannot be modified");
    if (text.empty()) return setValue(std::monostate{});
    const auto& formats = table_.formats();
    switch (kind()) {
        case FieldKind::Alpha:
            return setValue(std::string(firstCharacters(text, def_.size)));
        case FieldKind::Memo:
            return setValue(std::string(text));
        case FieldKind::Short:
        case FieldKind::Long:
            return setValue(integerFrom(text));
        case FieldKind::Number:
        case FieldKind::Money:
            if (auto n = parseNumber(formats, text)) return setValue(*n);
            refuse("floating point value", text);
        case FieldKind::Bcd:
            if (auto d = parseDecimal(formats, text)) return setValue(engine::Decimal{*d});
            refuse("decimal value", text);
        case FieldKind::Logical:
            if (equalsNoCase(trimmed(text), "True")) return setValue(true);
            if (equalsNoCase(trimmed(text), "False")) return setValue(false);
            refuse("boolean value", text);
        case FieldKind::Date:
            if (auto d = parseDate(formats, text)) return setValue(*d);
            refuse("date", text);
        case FieldKind::Time:
            if (auto t = parseTime(formats, text)) return setValue(*t);
            refuse("time", text);
        case FieldKind::Timestamp:
            if (auto ts = parseTimestamp(formats, text)) return setValue(*ts);
            refuse("date and time", text);
        default:
            throw FieldError("Field '" + name() + "' cannot be modified");
    }
}

void Field::setValue(engine::Value value) {
    table_.setFieldValue(*this, std::move(value));
}

}  // namespace errlog::log

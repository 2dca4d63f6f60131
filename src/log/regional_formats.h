#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/value.h"

namespace errlog::log {

// The user's formats for dates, times and numbers, as the desktop reports them. Date and
// time patterns use the letters d, M, y (date) and h, H, m, s, AP/ap (time); text in single
// quotes and any other character stand for themselves.
struct RegionalFormats {
    std::string shortDate = "d.M.yyyy";
    std::string longTime = "H:mm:ss";
    std::string decimalSeparator = ",";
    std::string thousandSeparator = ".";
    std::string currencySymbol = "\xe2\x82\xac";  // the euro sign
    bool currencySymbolFirst = false;
    int currencyDecimals = 2;
    std::string amText = "AM";
    std::string pmText = "PM";
};

std::string formatDate(const RegionalFormats& formats, engine::Date date);
std::string formatTime(const RegionalFormats& formats, engine::TimeOfDay time);
// Date and time; the time is left out at midnight.
std::string formatTimestamp(const RegionalFormats& formats, engine::Timestamp stamp);
// Up to 15 significant digits, no grouping.
std::string formatNumber(const RegionalFormats& formats, double value);
std::string formatMoney(const RegionalFormats& formats, double value);
// An exact decimal's text ("-12.5") with the user's decimal separator.
std::string formatDecimal(const RegionalFormats& formats, std::string_view text);

// The parsers take the numbers in the order that the pattern gives; separators between
// them may be any non-digits. nullopt when the text is no such value.
std::optional<engine::Date> parseDate(const RegionalFormats& formats, std::string_view text);
std::optional<engine::TimeOfDay> parseTime(const RegionalFormats& formats, std::string_view text);
std::optional<engine::Timestamp> parseTimestamp(const RegionalFormats& formats,
                                                std::string_view text);
// Accepts the user's decimal separator, or a full stop where it does not group thousands;
// no grouping.
std::optional<double> parseNumber(const RegionalFormats& formats, std::string_view text);
// As parseNumber, keeping the digits exactly: "-12.50" style text.
std::optional<std::string> parseDecimal(const RegionalFormats& formats, std::string_view text);

}  // namespace errlog::log

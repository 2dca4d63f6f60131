/*
 * Checks that regional formats turn dates, times, timestamps, numbers and money into text by their
 * patterns and separators, and that the parse functions read such text back or refuse it. Each
 * test builds a RegionalFormats, sets only the patterns or separators it needs, and compares the
 * formatted text or the parsed value with a fixed expectation.
 */
#include "log/regional_formats.h"

#include <gtest/gtest.h>

namespace errlog::log {
namespace {

// Builds a date from its civil year, month and day through engine::daysFromCivil, so the
// expectations read as calendar dates rather than day counts.
engine::Date date(int y, unsigned m, unsigned d) {
    return {engine::daysFromCivil(y, m, d)};
}

TEST(RegionalFormats, DatesFollowThePatternBothWays) {
    RegionalFormats us;
    us.shortDate = "M/d/yy";
    us.longTime = "h:mm:ss AP";
    RegionalFormats sl;  // d.M.yyyy, H:mm:ss
    sl.shortDate = "d. MM. yyyy";

    EXPECT_EQ(formatDate(us, date(2024, 1, 5)), "1/5/24");
    EXPECT_EQ(formatDate(sl, date(2024, 1, 5)), "5. 01. 2024");
    EXPECT_EQ(parseDate(us, "1/5/24"), date(2024, 1, 5));
    EXPECT_EQ(parseDate(us, "12/31/1999"), date(1999, 12, 31));
    // A two-digit year of 24 lands in 2024 but 75 lands in 1975, so two-digit years are not all
    // put in the same century.
    EXPECT_EQ(parseDate(us, "1/5/75"), date(1975, 1, 5));
    EXPECT_EQ(parseDate(sl, "5.1.2024"), date(2024, 1, 5));
    EXPECT_FALSE(parseDate(sl, "5.1."));
    // 2023 is not a leap year, so 29 February must be refused rather than rolled into March.
    EXPECT_FALSE(parseDate(sl, "29.2.2023"));
    EXPECT_FALSE(parseDate(sl, "1.2.3.4"));

    // 13:05 as milliseconds since midnight: (13*3600 + 5*60)*1000 = 47,100,000, shown by the
    // 12-hour pattern as 1:05:00 PM.
    EXPECT_EQ(formatTime(us, {(13 * 3600 + 5 * 60) * 1000}), "1:05:00 PM");
    EXPECT_EQ(formatTime(us, {0}), "12:00:00 AM");
    EXPECT_EQ(parseTime(us, "1:05 pm"), engine::TimeOfDay{(13 * 3600 + 5 * 60) * 1000});
    EXPECT_EQ(parseTime(us, "12:00:00 AM"), engine::TimeOfDay{0});
    EXPECT_FALSE(parseTime(us, "7"));
}

TEST(RegionalFormats, QuotedTextAndTimestamps) {
    RegionalFormats f;
    f.shortDate = "yyyy-MM-dd";
    f.longTime = "HH'h'mm";
    EXPECT_EQ(formatTime(f, {(9 * 60 + 7) * 60000}), "09h07");
    // Noon of 15 January 2024 in milliseconds: the day count times 86,400,000 plus 12*3,600,000.
    const engine::Timestamp noon{date(2024, 1, 15).days * 86400000.0 + 12 * 3600000.0};
    EXPECT_EQ(formatTimestamp(f, noon), "2024-01-15 12h00");
    EXPECT_EQ(parseTimestamp(f, "2024-01-15 12h00"), noon);
}

TEST(RegionalFormats, NumbersUseTheUsersSeparators) {
    RegionalFormats f;  // "," and "."
    EXPECT_EQ(formatNumber(f, 1234.5), "1234,5");
    EXPECT_EQ(formatMoney(f, 1234567.891), "1.234.567,89 \xe2\x82\xac");
    EXPECT_EQ(parseNumber(f, "1234,5"), 1234.5);
    EXPECT_FALSE(parseNumber(f, "1.234,5"));  // grouping is not typed
    EXPECT_EQ(parseNumber(f, "+2"), 2.0);
    EXPECT_FALSE(parseNumber(f, "1,2,3"));
    EXPECT_FALSE(parseNumber(f, "inf"));
    EXPECT_EQ(parseDecimal(f, "-,5"), "-0.5");
    EXPECT_FALSE(parseDecimal(f, "1e5"));
    // Once the period is no longer the thousand separator, a period typed as the decimal point is
    // accepted as well.
    f.thousandSeparator = " ";
    EXPECT_EQ(parseNumber(f, "0.5"), 0.5);
    f.currencySymbol = "$";
    f.currencySymbolFirst = true;
    // A negative amount puts the minus sign before a leading currency symbol and keeps the comma
    // as the decimal separator.
    EXPECT_EQ(formatMoney(f, -3), "-$3,00");
}

}  // namespace
}  // namespace errlog::log

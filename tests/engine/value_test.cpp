#include "engine/value.h"

#include <gtest/gtest.h>

#include <limits>

using namespace errlog::engine;

TEST(ValueText, IsoTextOfDatesTimesAndTimestamps) {
    EXPECT_EQ(isoText(Date{728783}), "1996-05-04");
    EXPECT_EQ(isoText(Date{1}), "0001-01-01");
    EXPECT_EQ(isoText(TimeOfDay{3601000}), "01:00:01");
    EXPECT_EQ(isoText(TimeOfDay{3601005}), "01:00:01.005");
    EXPECT_EQ(isoText(Timestamp{63716202001000.0}), "2020-02-01T01:00:01");
    EXPECT_EQ(daysFromCivil(2018, 1, 1), 736695);
}

TEST(ValueText, TimestampsThatNameNoDayShowTheirNumber) {
    EXPECT_EQ(isoText(Timestamp{1e300}), "1e+300");
    EXPECT_EQ(isoText(Timestamp{-1e300}), "-1e+300");
    EXPECT_EQ(isoText(Timestamp{std::numeric_limits<double>::quiet_NaN()}), "nan");
}

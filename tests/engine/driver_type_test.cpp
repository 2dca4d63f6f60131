#include "engine/driver_type.h"

#include <gtest/gtest.h>

#include <string>

using errlog::engine::driverTypeForName;

TEST(DriverTypeForName, ChoosesByExtensionInAnyLetterCase) {
    const struct {
        const char* name;
        const char* type;
    } cases[] = {
        {"ERRLOG.DB", "PARADOX"},
        {"errlog.db", "PARADOX"},
        {"c:\\BrindleError", "PARADOX"},
        {"/data/log.DBF", "DBASE"},
        {"log.dBf", "DBASE"},
        {"c:\\logs\\errors.txt", "ASCIIDRV"},
        {"errors.TXT", "ASCIIDRV"},
        {"errors.csv", "PARADOX"},
        {"errors.", "PARADOX"},
        {"errors.txt.bak", "PARADOX"},
        {"archive.dbf.db", "PARADOX"},
        {"", "PARADOX"},
    };
    for (const auto& c : cases) EXPECT_EQ(driverTypeForName(c.name), c.type) << c.name;
}

TEST(DriverTypeForName, PeriodBeforeTheLastSeparatorIsNoExtension) {
    EXPECT_EQ(driverTypeForName("/srv/old.txt/ERRORS"), "PARADOX");
    EXPECT_EQ(driverTypeForName("c:\\logs.dbf\\errors"), "PARADOX");
    EXPECT_EQ(driverTypeForName("d.txt:errors"), "PARADOX");
    EXPECT_EQ(driverTypeForName("c:.dbf"), "DBASE");
}

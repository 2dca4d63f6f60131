#include "engine/engine_error.h"

#include <gtest/gtest.h>

using namespace errlog::engine;

TEST(EngineError, MessageJoinsDistinctTextsOnePerLine) {
    EngineError e(code::TableNotFound,
                  {{code::ContextFile, "/x/A.DB"}, {code::ContextFile, "/x/A.DB"}});
    EXPECT_STREQ(e.what(), "Table does not exist.\nFile: /x/A.DB");
    EXPECT_EQ(e.code(), 0x2101);
    EXPECT_EQ(e.category(), NotFoundCategory);
}

TEST(EngineError, CodeWithoutTextGivesGenericMessage) {
    EXPECT_STREQ(EngineError(0x00AB).what(), "BDE error $00AB");
    EXPECT_STREQ(EngineError(0xBEEF, {{0xBEEF, ""}}).what(), "BDE error $BEEF");
}

TEST(EngineError, EntryWithOnlyContextShowsTheContext) {
    EXPECT_STREQ(EngineError(code::KeyViolation, {{0xFFFF, "Table: LOG"}}).what(),
                 "Key violation.\nTable: LOG");
}

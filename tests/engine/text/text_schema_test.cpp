#include "engine/text/text_schema.h"

#include <gtest/gtest.h>

#include "engine/engine_error.h"
#include "engine/text/language_driver.h"
#include "text_testing.h"

namespace errlog::engine::text {
namespace {

using texttest::errorOf;

TEST(TextSchema, ReadsKeysInAnyCaseWithOrWithoutBlanks) {
    const auto s = parseTextSchema(
        "\r\n[Log]\r\nfiletype=varying\r\nCharSet = DB852SL0\r\nDelimiter='\r\n"
        "SEPARATOR = TAB\r\nOther = ignored\r\nField2=Last Name,Char,20,00,10\n"
        "field1 = Id,longint,04,0,0\n",
        "LOG.SCH");
    EXPECT_EQ(s.tableName, "Log");
    EXPECT_EQ(s.fileType, TextFileType::Varying);
    EXPECT_EQ(s.codePage, 852);
    EXPECT_EQ(s.delimiter, '\'');
    EXPECT_EQ(s.separator, '\t');
    ASSERT_EQ(s.fields.size(), 2u);
    EXPECT_EQ(s.fields[0].name, "Id");
    EXPECT_EQ(s.fields[0].type, TextType::LongInt);
    EXPECT_EQ(s.fields[0].width, 4);
    EXPECT_EQ(s.fields[1].name, "Last Name");
    EXPECT_EQ(s.fields[1].type, TextType::Char);
}

TEST(TextSchema, WrittenSchemaReadsBack) {
    TextSchema s;
    s.tableName = "ERRLOG";
    s.fileType = TextFileType::Varying;
    s.charset = "ANSIINTL";
    s.codePage = 1252;
    s.delimiter = '"';
    s.separator = ';';
    s.fields = {{"A", TextType::Char, "CHAR", 10, 0, 0},
                {"B", TextType::Float, "FLOAT", 12, 3, 10},
                {"C", TextType::Timestamp, "TIMESTAMP", 23, 0, 22}};
    const auto back = parseTextSchema(schemaText(s), "ERRLOG.SCH");
    EXPECT_EQ(back.fileType, s.fileType);
    EXPECT_EQ(back.codePage, 1252);
    EXPECT_EQ(back.delimiter, '"');
    EXPECT_EQ(back.separator, ';');
    ASSERT_EQ(back.fields.size(), 3u);
    EXPECT_EQ(back.fields[1].decimals, 3);
    EXPECT_EQ(back.fields[2].type, TextType::Timestamp);
    EXPECT_EQ(back.fields[2].offset, 22);
}

TEST(TextSchema, FaultsNameTheFileAndTheLine) {
    const std::string head = "[T]\r\nFILETYPE = FIXED\r\n";
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"", "Line 1: the schema starts with the table name in brackets"},
        {"FILETYPE = FIXED\r\n", "Line 1: the schema starts"},
        {"[T]\r\nField1 = A,CHAR,1,0,0\r\n", "Line 1: the schema has no FILETYPE"},
        {head + "Field1 = A,CHAR,1,0,0\r\nField3 = B,CHAR,1,0,1\r\n",
         "Line 4: Field3 follows no Field2"},
        {head + "Field1 = A,CHAR,1,0\r\n", "Line 3: a field line holds five items"},
        {head + "Field1 = A,CHAR,1,0,0,0\r\n", "Line 3: a field line holds five items"},
        {head + "Field1 = A,CHAR,x,0,0\r\n", "Line 3: the width is not a number"},
        {head + "Field1 = A,CHAR,0,0,0\r\n", "Line 3: the width is 0"},
        {head + "Field1 = A,CHAR,5,0,0\r\nField2 = B,CHAR,5,0,4\r\n",
         "Line 4: the field overlaps A"},
        {head + "Field1 = A,FLOAT,4,4,0\r\n", "Line 3: the decimals do not fit"},
        {head + "Field1 = A,CHAR,1,0,0\r\nField1 = B,CHAR,1,0,1\r\n",
         "Line 4: field number 1 is used twice"},
        {head + "garbage\r\n", "Line 3: not a line of the form KEY = VALUE"},
        {head, "Line 3: the schema has no Field1 line"},
        {"[T]\r\nFILETYPE = VARYING\r\nField1 = A,CHAR,1,0,0\r\n",
         "Line 1: a VARYING schema needs a SEPARATOR"},
        {"[T]\r\nFILETYPE = CSV\r\n", "Line 2: FILETYPE is FIXED or VARYING"},
        {head + "CHARSET = klingon\r\n", "Line 3: language driver klingon is not available"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto message = errorOf([&] { parseTextSchema(c.text, "/logs/T.SCH"); });
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        EXPECT_NE(message.find("File: /logs/T.SCH"), std::string::npos) << message;
    }
}

TEST(TextSchema, LanguageDriversGiveTheirCodePages) {
    EXPECT_EQ(codePageOfLanguageDriver("ascii"), 437);
    EXPECT_EQ(codePageOfLanguageDriver("ANSII850"), 1252);
    EXPECT_EQ(codePageOfLanguageDriver("dbwinus0"), 1252);
    EXPECT_EQ(codePageOfLanguageDriver("DB850DE0"), 850);
    EXPECT_EQ(codePageOfLanguageDriver("cp1250"), 1250);
    EXPECT_EQ(codePageOfLanguageDriver("DB999XX0"), 0);
    EXPECT_EQ(codePageOfLanguageDriver("ascii2"), 0);
    for (const int page : {437, 850, 852, 1250, 1252})
        EXPECT_EQ(codePageOfLanguageDriver(languageDriverOf(page)), page) << page;
}

}  // namespace
}  // namespace errlog::engine::text

// Reading text tables: the fixtures, every type, the line ends and the faults of a line.
#include <gtest/gtest.h>

#include <vector>

#include "engine/engine_error.h"
#include "engine/support/forwarding_file_system.h"
#include "engine/support/row_walk.h"
#include "text_testing.h"

namespace errlog::engine::text {
namespace {

using namespace texttest;

Timestamp at(int y, unsigned m, unsigned d, int h, int min, int s, int ms = 0) {
    return Timestamp{static_cast<double>(daysFromCivil(y, m, d)) * 86'400'000.0 +
                     ((h * 60 + min) * 60 + s) * 1000 + ms};
}

TEST(TextRead, VaryingFixtureGivesEveryTypeAndItsBlanks) {
    TempFolder folder;
    copyFixture(folder, "ERRLOGV.SCH");
    auto table = openText(copyFixture(folder, "ERRLOGV.TXT"), OpenMode::ReadOnly);
    EXPECT_EQ(table->info().driverType, "ASCIIDRV");
    const auto& fields = table->info().structure.fields;
    ASSERT_EQ(fields.size(), 7u);
    EXPECT_EQ(fields[1].kind, FieldKind::Timestamp);
    EXPECT_EQ(fields[3].kind, FieldKind::Short);
    EXPECT_EQ(fields[5].kind, FieldKind::Logical);
    EXPECT_EQ(fields[6].size, 60);
    ASSERT_EQ(table->rowCount(), 3u);
    EXPECT_EQ(table->row(0),
              (Row{std::string("Blagajna"), at(2024, 1, 15, 8, 30, 0), std::int64_t{1234567},
                   std::int64_t{101}, 12.5, true, std::string("Access violation")}));
    EXPECT_EQ(table->row(1)[4], Value{-0.25});
    EXPECT_EQ(table->row(1)[5], Value{false});
    const Row blanks = table->row(2);
    for (std::size_t i = 1; i < blanks.size(); ++i) EXPECT_TRUE(isBlank(blanks[i])) << i;
}

TEST(TextRead, FixedFixtureCutsAtTheColumns) {
    TempFolder folder;
    copyFixture(folder, "ERRLOGF.SCH");
    auto table = openText(copyFixture(folder, "ERRLOGF.TXT"), OpenMode::ReadOnly);
    ASSERT_EQ(table->rowCount(), 3u);
    EXPECT_EQ(table->row(0), (Row{std::string("Blagajna"), Date{daysFromCivil(2024, 1, 15)},
                                  std::int64_t{1234567}, 12.5, std::string("Access violation")}));
    EXPECT_EQ(table->row(1)[2], Value{std::int64_t{-5}});
    EXPECT_EQ(table->row(2), (Row{std::string("Porocila"), {}, {}, {}, {}}));
}

TEST(TextRead, DelimitersSeparatorsAndLineEnds) {
    TempFolder folder;
    const std::string schema =
        "[T]\nFILETYPE = VARYING\nDELIMITER = \"\nSEPARATOR = ,\n"
        "Field1 = A,CHAR,30,0,0\nField2 = N,LONGINT,11,0,30\nField3 = B,CHAR,30,0,41\n";
    // LF and CR LF mixed, a doubled delimiter, a separator inside a value, a missing
    // trailing field, blanks around a number, an undelimited text, no final line end and
    // a Ctrl+Z after it.
    const auto path = writeTable(folder, "T", schema,
                                 "\"say \"\"hi\"\"\",1,\"a,b\"\r\n"
                                 "\"\", 7 ,plain text\n"
                                 "\"x\",2\r\n"
                                 "\"last\",3,\"z\"\x1A");
    auto table = openText(path, OpenMode::ReadOnly);
    ASSERT_EQ(table->rowCount(), 4u);
    EXPECT_EQ(table->row(0), (Row{std::string("say \"hi\""), std::int64_t{1}, std::string("a,b")}));
    EXPECT_EQ(table->row(1), (Row{{}, std::int64_t{7}, std::string("plain text")}));
    EXPECT_EQ(table->row(2), (Row{std::string("x"), std::int64_t{2}, {}}));
    EXPECT_EQ(table->row(3), (Row{std::string("last"), std::int64_t{3}, std::string("z")}));
    EXPECT_EQ(errorOf([&] { table->row(4); }).find("Record or key not found."), 0u);
}

TEST(TextRead, DoubledDelimitersAtEveryPlaceOfAValue) {
    TempFolder folder;
    const std::string schema =
        "[T]\nFILETYPE = VARYING\nDELIMITER = \"\nSEPARATOR = ,\nCHARSET = cp1250\n"
        "Field1 = A,CHAR,30,0,0\nField2 = N,LONGINT,11,0,30\n";
    const struct {
        const char* line;
        const char* value;
    } cases[] = {
        {"\"\"\"\"", "\""},            // the value is one delimiter
        {"\"\"\"b\"", "\"b"},          // doubled at the start
        {"\"a\"\"\"", "a\""},          // and at the end
        {"\"a\"\"\"\"b\"", "a\"\"b"},  // two pairs in a row
        {"\"\xE8\"\"\x9A\"", "č\"š"},  // beside letters of the code page
        {"\"plain\"", "plain"},
    };
    std::string data;
    for (const auto& c : cases) data += std::string(c.line) + ",1\r\n";
    data += "\"a\"\",1\r\n";  // a doubled delimiter where the closing one should be
    auto table = openText(writeTable(folder, "T", schema, data), OpenMode::ReadOnly);
    for (std::uint32_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(table->row(i), (Row{std::string(cases[i].value), std::int64_t{1}}))
            << cases[i].line;
    const auto message = errorOf([&] { table->row(std::size(cases)); });
    EXPECT_NE(message.find("the value has no closing delimiter"), std::string::npos) << message;
}

TEST(TextRead, FixedValuesLoseTheirPaddingAtAnyLength) {
    TempFolder folder;
    // Lengths around the sixteen bytes looked at in one step, tabs among the padding,
    // leading blanks kept.
    std::string data;
    std::vector<std::string> expected;
    for (const std::size_t length : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 39u, 40u}) {
        std::string value(length, 'x');
        value[0] = length % 2 ? ' ' : 'y';
        value.back() = 'z';
        std::string padded = value + std::string(40 - length, ' ');
        if (length < 38) padded[length + 1] = '\t';
        data += padded + "|\r\n";
        expected.push_back(value);
    }
    data += std::string(40, ' ') + "|\r\n";
    const auto path =
        writeTable(folder, "T",
                   "[T]\nFILETYPE = FIXED\nField1 = A,CHAR,40,0,0\nField2 = B,CHAR,1,0,40\n", data);
    auto table = openText(path, OpenMode::ReadOnly);
    for (std::uint32_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(table->row(i), (Row{expected[i], std::string("|")})) << i;
    EXPECT_TRUE(isBlank(table->row(static_cast<std::uint32_t>(expected.size()))[0]));
}

TEST(TextRead, DateTimeAndBooleanForms) {
    TempFolder folder;
    const std::string schema =
        "[T]\nFILETYPE = VARYING\nSEPARATOR = |\nField1 = D,DATE,10,0,0\n"
        "Field2 = T,TIME,12,0,10\nField3 = S,TIMESTAMP,23,0,22\nField4 = B,BOOL,5,0,45\n"
        "Field5 = F,FLOAT,12,2,50\n";
    const auto path = writeTable(folder, "T", schema,
                                 "01/15/2024|08:30|01/15/2024 08:30:00.250|t|1,5\n"
                                 "12/31/99|11:59:59 PM|2024-01-15T23:59:59|FALSE|-2e3\n"
                                 "15.01.2024|00:00:00.5|15.01.2024|y|0\n"
                                 "2024-02-29|12:00 AM|01/02/03 1:02:03|0|+.5\n");
    auto table = openText(path, OpenMode::ReadOnly);
    const Date jan15{daysFromCivil(2024, 1, 15)};
    EXPECT_EQ(table->row(0),
              (Row{jan15, TimeOfDay{30'600'000}, at(2024, 1, 15, 8, 30, 0, 250), true, 1.5}));
    EXPECT_EQ(table->row(1), (Row{Date{daysFromCivil(1999, 12, 31)}, TimeOfDay{86'399'000},
                                  at(2024, 1, 15, 23, 59, 59), false, -2000.0}));
    EXPECT_EQ(table->row(2), (Row{jan15, TimeOfDay{500}, at(2024, 1, 15, 0, 0, 0), true, 0.0}));
    EXPECT_EQ(table->row(3), (Row{Date{daysFromCivil(2024, 2, 29)}, TimeOfDay{0},
                                  at(2003, 1, 2, 1, 2, 3), false, 0.5}));
}

TEST(TextRead, DaysAMonthDoesNotHaveAreRefused) {
    TempFolder folder;
    const struct {
        const char* text;
        bool possible;
    } cases[] = {
        {"02/29/2024", true},  {"02/29/2023", false}, {"02/29/2000", true},  {"02/29/1900", false},
        {"2023-02-29", false}, {"29.02.2023", false}, {"04/30/2024", true},  {"04/31/2024", false},
        {"12/31/2024", true},  {"12/32/2024", false}, {"13/01/2024", false}, {"00/10/2024", false},
        {"01/00/2024", false}, {"01/01/0000", false},
    };
    std::string data;
    for (const auto& c : cases) data += std::string(c.text) + "\r\n";
    const auto path =
        writeTable(folder, "T", "[T]\nFILETYPE = FIXED\nField1 = D,DATE,10,0,0\n", data);
    auto table = openText(path, OpenMode::ReadOnly);
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].possible) {
            EXPECT_TRUE(std::holds_alternative<Date>(table->row(i)[0])) << cases[i].text;
        } else {
            const auto message = errorOf([&] { table->row(i); });
            EXPECT_NE(message.find("is not a DATE value"), std::string::npos) << cases[i].text;
        }
    }
}

TEST(TextRead, TextComesFromTheCodePage) {
    TempFolder folder;
    // č š ž in code page 852 and in 1250.
    const auto path852 = writeTable(
        folder, "A", "[A]\nFILETYPE = FIXED\nCHARSET = DB852SL0\nField1 = T,CHAR,3,0,0\n",
        "\x9F\xE7\xA7\r\n");
    const auto path1250 =
        writeTable(folder, "B", "[B]\nFILETYPE = FIXED\nCHARSET = cp1250\nField1 = T,CHAR,3,0,0\n",
                   "\xE8\x9A\x9E\r\n");
    EXPECT_EQ(openText(path852, OpenMode::ReadOnly)->row(0)[0], Value{std::string("čšž")});
    EXPECT_EQ(openText(path1250, OpenMode::ReadOnly)->row(0)[0], Value{std::string("čšž")});
}

TEST(TextRead, ALineThatDoesNotConvertNamesFileLineAndField) {
    TempFolder folder;
    const auto path = writeTable(
        folder, "T", "[T]\nFILETYPE = FIXED\nField1 = A,CHAR,4,0,0\nField2 = N,LONGINT,5,0,4\n",
        "one     1\r\ntwo    x2\r\nthree  3\r\n");
    auto table = openText(path, OpenMode::ReadOnly);
    EXPECT_EQ(table->row(0)[1], Value{std::int64_t{1}});
    std::uint16_t code = 0;
    const auto message = errorOf([&] { table->row(1); }, &code);
    EXPECT_NE(message.find("Line 2: 'x2' is not a LONGINT value"), std::string::npos) << message;
    EXPECT_NE(message.find("Field: N"), std::string::npos) << message;
    EXPECT_NE(message.find("File: " + path.string()), std::string::npos) << message;
    EXPECT_EQ(code, code::CorruptDataBlock);
    EXPECT_EQ(table->row(0)[0], Value{std::string("one")});
}

TEST(TextRead, VaryingLineFaults) {
    TempFolder folder;
    const auto path = writeTable(folder, "T",
                                 "[T]\nFILETYPE = VARYING\nDELIMITER = \"\nSEPARATOR = ,\n"
                                 "Field1 = A,CHAR,9,0,0\nField2 = B,NUMBER,6,0,9\n",
                                 "\"open,1\n\"a\"x,1\n\"a\",1,2\n\"a\",70000\n");
    auto table = openText(path, OpenMode::ReadOnly);
    const char* expected[] = {"Line 1: the value has no closing delimiter",
                              "Line 2: text follows the closing delimiter",
                              "Line 3: the line holds more values than the schema has fields",
                              "Line 4: '70000' is not a NUMBER value"};
    for (std::uint32_t i = 0; i < 4; ++i) {
        const auto message = errorOf([&] { table->row(i); });
        EXPECT_NE(message.find(expected[i]), std::string::npos) << message;
    }
}

TEST(TextRead, MissingSchemaIsNamed) {
    TempFolder folder;
    texttest::writeFile(folder / "lone.txt", "x\r\n");
    std::uint16_t code = 0;
    const auto message = errorOf([&] { openText(folder / "lone.txt"); }, &code);
    EXPECT_EQ(code, code::FileNotFound);
    EXPECT_NE(message.find((folder / "lone.sch").string()), std::string::npos) << message;
}

// Counts the bytes read from the .TXT.
class CountingFileSystem final : public testing::ForwardingFileSystem {
public:
    std::uint64_t bytesRead = 0;
    std::unique_ptr<File> open(const std::filesystem::path& path, FileAccess access) override {
        struct Counting final : testing::ForwardingFile {
            Counting(std::unique_ptr<File> inner, std::uint64_t& n)
                : ForwardingFile(std::move(inner)), n_(n) {}
            std::size_t read(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
                const auto got = ForwardingFile::read(offset, buffer);
                n_ += got;
                return got;
            }
            std::uint64_t& n_;
        };
        auto inner = ForwardingFileSystem::open(path, access);
        if (path.extension() != ".TXT") return inner;
        return std::make_unique<Counting>(std::move(inner), bytesRead);
    }
};

// 400,000 lines "row N", 5 MB.
std::filesystem::path writeLargeTable(const TempFolder& folder) {
    std::string data;
    for (int i = 0; i < 400'000; ++i) data += "row " + std::to_string(i) + "\r\n";
    return writeTable(folder, "T", "[T]\nFILETYPE = FIXED\nField1 = A,CHAR,20,0,0\n", data);
}

TEST(TextRead, TheFirstRowsReadOnlyTheStartOfALargeFile) {
    TempFolder folder;
    const auto path = writeLargeTable(folder);
    CountingFileSystem fs;
    auto table = openText(path, OpenMode::ReadOnly, &fs);
    for (std::uint32_t i = 0; i < 30; ++i)
        EXPECT_EQ(table->row(i)[0], Value{"row " + std::to_string(i)});
    EXPECT_LE(fs.bytesRead, 1'100'000u);  // one read of 1 MiB
    EXPECT_EQ(table->rowCount(), 400'000u);
    // Up from the end, row by row, and a jump back to the middle.
    for (std::uint32_t i = 399'999; i > 399'000; --i)
        ASSERT_EQ(table->row(i)[0], Value{"row " + std::to_string(i)});
    EXPECT_EQ(table->row(200'000)[0], Value{std::string("row 200000")});
}

TEST(TextRead, TheLastRowsAreFoundFromTheEndWithoutReadingTheRest) {
    TempFolder folder;
    const auto path = writeLargeTable(folder);
    CountingFileSystem fs;
    auto table = openText(path, OpenMode::ReadOnly, &fs);
    auto place = table->lastPlace();
    for (int i = 399'999; i > 399'900; --i) {
        ASSERT_TRUE(place);
        ASSERT_EQ(table->rowAt(*place)[0], Value{"row " + std::to_string(i)});
        place = table->placeBefore(*place);
    }
    EXPECT_LE(fs.bytesRead, 1'100'000u);  // one read of 1 MiB about the end
}

TEST(TextRead, WalkingByPlaceMeetsTheRowsOfEveryLineEnd) {
    const char* const bodies[] = {
        "a\r\nb\r\n\r\nd\r\n",  // CR LF, with an empty line
        "a\nb\n\nd\n",          // LF
        "a\nb\n\nd",             // no line end after the last line
        "a\r\nb\r\n\r\nd\r\n\x1A",  // Ctrl+Z after the text
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(::testing::PrintToString(std::string(body)));
        TempFolder folder;
        auto table = openText(
            writeTable(folder, "T", "[T]\nFILETYPE = FIXED\nField1 = A,CHAR,3,0,0\n", body),
            OpenMode::ReadOnly);
        EXPECT_FALSE(table->numbersRows());
        const auto byIndex = engine::test::rowsByIndex(*table);
        ASSERT_EQ(byIndex.size(), 4u);
        EXPECT_EQ(engine::test::walkForward(*table), byIndex);
        EXPECT_EQ(engine::test::walkBackward(*table), byIndex);
    }
    TempFolder folder;
    auto empty = openText(
        writeTable(folder, "E", "[E]\nFILETYPE = FIXED\nField1 = A,CHAR,3,0,0\n", "\x1A"),
        OpenMode::ReadOnly);
    EXPECT_EQ(empty->firstPlace(), std::nullopt);
    EXPECT_EQ(empty->lastPlace(), std::nullopt);
}

TEST(TextRead, ALineReachedFromTheEndNamesItsLineNumberWhenItDoesNotConvert) {
    TempFolder folder;
    const auto path = writeTable(
        folder, "T", "[T]\nFILETYPE = FIXED\nField1 = A,CHAR,4,0,0\nField2 = N,LONGINT,5,0,4\n",
        "one     1\r\ntwo    x2\r\nthree  3\r\n");
    auto table = openText(path, OpenMode::ReadOnly);
    const auto second = table->placeBefore(*table->lastPlace());
    ASSERT_TRUE(second);
    const auto message = errorOf([&] { table->rowAt(*second); });
    EXPECT_NE(message.find("Line 2: 'x2' is not a LONGINT value"), std::string::npos) << message;
}

}  // namespace
}  // namespace errlog::engine::text

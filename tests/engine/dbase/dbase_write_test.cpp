#include <gtest/gtest.h>

#include "engine/dbase/dbase_testing.h"
#include "engine/engine_error.h"

namespace errlog::engine::dbase::tabletest {
namespace {

std::unique_ptr<Table> createAndOpen(const std::filesystem::path& path,
                                     const TableStructure& structure) {
    DbaseDriver().create(path, structure, osFileSystem());
    return openDbase(path, OpenMode::ReadWrite);
}

// A small dBASE 7 table laid out by hand from the dBASE 7 table file description: the
// fixed header, the language driver name, 48-byte descriptors, the terminator and the field
// properties structure with a Required and a Minimum property.
TEST(DbaseWrite, LevelSevenHeaderMatchesTheWorkedExampleByteByByte) {
    TempFolder folder;
    const auto path = folder / "SMALL.DBF";
    TableStructure s;
    s.fields = {field("Name", FieldKind::Alpha, 5), field("Count", FieldKind::Long)};
    s.fields[0].check.required = true;
    s.fields[1].check.minimum = std::int64_t{1};
    s.codePage = 1252;
    s.level = 7;
    DbaseDriver().create(path, s, osFileSystem());

    Bytes expected(216, 0);
    auto put = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(at));
    };
    auto putText = [&](std::size_t at, const std::string& text) {
        std::copy(text.begin(), text.end(), expected.begin() + static_cast<std::ptrdiff_t>(at));
    };
    put(0, {0x04});           // dBASE 7 without memo
    put(8, {215, 0});         // header size
    put(10, {10, 0});         // record size: flag, C(5), I
    put(29, {0x03});          // language driver mark: Windows ANSI
    putText(32, "DBWINUS0");  // language driver name
    putText(68, "Name");      // first descriptor
    put(68 + 32, {'C', 5, 0});
    putText(116, "Count");  // second descriptor
    put(116 + 32, {'I', 4, 0});
    put(164, {0x0D});                                                 // terminator
    put(165, {2, 0, 16, 0, 0, 0, 46, 0, 0, 0, 46, 0, 46, 0, 50, 0});  // properties header
    put(181, {1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0});          // Name required
    put(196, {1, 0, 2, 0, 2, 11, 0, 0, 0, 0, 0, 46, 0, 4, 0});        // Count minimum
    put(211, {0x80, 0, 0, 1});  // 1 as a long stores it: big-endian, sign bit set
    put(215, {0x1A});           // end of file

    Bytes written = readFile(path);
    ASSERT_EQ(written.size(), expected.size());
    std::copy_n(written.begin() + 1, 3, expected.begin() + 1);  // today's date
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(int{written[i]}, int{expected[i]}) << "byte " << i;

    auto table = openDbase(path, OpenMode::ReadWrite);
    const auto& fields = table->info().structure.fields;
    EXPECT_TRUE(fields[0].check.required);
    EXPECT_EQ(fields[1].check.minimum, whole(1));
    EXPECT_EQ(table->info().sortOrder, "DBWINUS0");
    EXPECT_EQ(engineError([&] {
                  table->append({text("a"), whole(0)});
              }).code(),
              code::BelowMinimum);
    EXPECT_EQ(engineError([&] {
                  table->append({{}, whole(3)});
              }).code(),
              code::RequiredFieldMissing);
    table->append({text("abcdefg"), whole(7)});
    EXPECT_EQ(table->rowCount(), 1u);
    EXPECT_EQ(table->row(0), (Row{text("abcde"), whole(7)}));  // text cut to the field
}

TEST(DbaseWrite, EveryKindRoundTripsAtEachLevel) {
    TempFolder folder;
    for (const int level : {3, 4, 7}) {
        SCOPED_TRACE(level);
        TableStructure s;
        s.fields = {field("Text", FieldKind::Alpha, 30),   field("Whole", FieldKind::Long),
                    field("Small", FieldKind::Short),      field("Real", FieldKind::Number),
                    field("Amount", FieldKind::Money),     field("Day", FieldKind::Date),
                    field("Moment", FieldKind::Timestamp), field("Flag", FieldKind::Logical),
                    field("Notes", FieldKind::Memo)};
        s.codePage = 1250;
        s.level = level;
        const auto path = folder / ("KINDS" + std::to_string(level) + ".DBF");
        auto table = createAndOpen(path, s);
        const Value moment = stamp(2024, 2, 29, 23, 59, 58);
        const Row full{text("Čćžšđ ŠĐŽ"),
                       whole(-2147483647),
                       whole(32000),
                       1.25,
                       -12.3456,
                       date(1999, 12, 31),
                       moment,
                       true,
                       text(std::string(3000, 'm').c_str())};
        const Row blank(s.fields.size());
        table->appendRows(std::vector<Row>{full, blank, full});
        auto again = openDbase(path);
        ASSERT_EQ(again->rowCount(), 3u);
        const Row read = again->row(0);
        for (std::size_t i = 0; i < full.size(); ++i) {
            // Below level 7 a timestamp is kept as its ISO text.
            const Value want = level < 7 && i == 6 ? text("2024-02-29T23:59:58") : full[i];
            EXPECT_EQ(read[i], want) << s.fields[i].name;
        }
        for (const auto& v : again->row(1)) EXPECT_TRUE(isBlank(v));
        EXPECT_EQ(again->row(2)[8], full[8]);
    }
}

// Memos are read through a window of the memo file: memos that straddle its edge, one
// longer than it (a dBASE III memo is looked for in twice as much) and blank ones between
// read back whole, in order and out of it, from one batch and from appends one by one.
TEST(DbaseWrite, MemosOfEveryLengthReadBackWholeAcrossTheReadWindow) {
    TempFolder folder;
    std::vector<Row> rows;
    for (std::size_t i = 0; i < 310; ++i) {
        const std::size_t length = i == 200 ? 600 * 1024 : i % 7 == 3 ? 0 : 1 + i * 37 % 4000;
        const std::string memo(length, static_cast<char>('a' + i % 26));
        rows.push_back({whole(static_cast<std::int64_t>(i)), length ? Value(memo) : Value{}});
    }
    for (const int level : {3, 4, 7}) {
        SCOPED_TRACE(level);
        TableStructure s;
        s.fields = {field("Number", FieldKind::Long), field("Notes", FieldKind::Memo)};
        s.codePage = 1252;
        s.level = level;
        const auto path = folder / ("MEMOS" + std::to_string(level) + ".DBF");
        auto table = createAndOpen(path, s);
        table->appendRows(std::span<const Row>(rows).first(300));
        for (std::size_t i = 300; i < rows.size(); ++i) table->append(rows[i]);

        auto again = openDbase(path);
        EXPECT_EQ(allRows(*again), rows);
        for (const std::uint32_t i : {309u, 200u, 0u, 201u, 199u})
            EXPECT_EQ(again->row(i), rows[i]) << i;
    }
}

TEST(DbaseWrite, ValuesThatDoNotFitAreRefusedNamingTheFieldAndNothingIsWritten) {
    TempFolder folder;
    TableStructure s;
    s.fields = {field("Count", FieldKind::Long), field("Day", FieldKind::Date),
                field("Name", FieldKind::Alpha, 10)};
    s.codePage = 1250;
    s.level = 4;
    const auto path = folder / "FIT.DBF";
    auto table = createAndOpen(path, s);
    const auto before = readFile(path);
    struct Case {
        Row row;
        std::uint16_t code;
        const char* field;
    } cases[] = {
        {{whole(123456789012), {}, {}}, code::ValueTooLong, "Count"},
        {{{}, date(-5, 1, 1), {}}, code::InvalidParameter, "Day"},
        {{{}, {}, text("日本")}, code::NotInCodePage, "Name"},
        {{text("x"), {}, {}}, code::InvalidParameter, "Count"},
    };
    for (const auto& c : cases) {
        const auto e = engineError([&] { table->appendRows(std::vector<Row>{Row(3), c.row}); });
        EXPECT_EQ(e.code(), c.code) << c.field;
        EXPECT_TRUE(names(e, c.field)) << e.what();
    }
    EXPECT_EQ(readFile(path), before);
}

}  // namespace
}  // namespace errlog::engine::dbase::tabletest

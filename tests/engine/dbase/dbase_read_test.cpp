#include <gtest/gtest.h>

#include "engine/dbase/dbase_testing.h"

namespace errlog::engine::dbase::tabletest {
namespace {

struct FixtureCase {
    const char* file;
    int codePage;
    std::uint32_t rows;
    std::size_t fields;
    std::vector<FieldKind> kinds;  // of the first fields
    std::uint32_t row;
    Row firstValues;  // of that row
};

// The values as the fixtures' writers put them there (python3-dbf for the generated ones).
TEST(DbaseRead, EveryFixtureReadsToItsValues) {
    using K = FieldKind;
    const std::string memoY(700, 'Y');
    const FixtureCase cases[] = {
        {"generated/ERRLOG3.DBF",
         1252,
         2,
         8,
         {K::Alpha, K::Date, K::Long, K::Long, K::Number, K::Logical, K::Alpha, K::Memo},
         0,
         {text("Blagajna"), date(2024, 1, 15), whole(1234567), whole(101), 12.5, true,
          text("Access violation"), text("Left=10\r\nTop=20")}},
        // The deleted record between them is not a row.
        {"generated/ERRLOG3.DBF",
         1252,
         2,
         8,
         {},
         1,
         {text("Porocila"), {}, {}, {}, {}, {}, {}, {}}},
        {"generated/ERRLOGF.DBF",
         1250,
         2,
         7,
         {K::Alpha, K::Date, K::Long, K::Number, K::Logical, K::Alpha, K::Memo},
         1,
         {text("Skladisce"), date(1999, 12, 31), whole(-5), -1.5, false, text("Division by zero")}},
        {"generated/TYPESV.DBF",
         1252,
         2,
         6,
         {K::Alpha, K::Long, K::Money, K::Timestamp, K::Number, K::Memo},
         0,
         {text("ena"), whole(1), 12.3455, stamp(2024, 1, 15, 8, 30, 0), 1.5, text("memo one")}},
        {"generated/TYPESV.DBF",
         1252,
         2,
         6,
         {},
         1,
         {text("dve"), whole(-2), -1.0, stamp(1999, 12, 31, 23, 59, 59), -2.25, {}}},
        {"real/cp1251.dbf",
         1251,
         4,
         2,
         {K::Long, K::Alpha},
         3,
         {whole(4), text("образовательное медицинское учреждение")}},
        {"real/dbase_03.dbf",
         437,
         14,
         31,
         {K::Alpha, K::Alpha},
         13,
         {text("05071236"),
          text("CMP"),
          text("circular"),
          text("12"),
          {},
          text("no"),
          text("Plugged"),
          {},
          date(2005, 7, 12),
          text("01:08:40pm"),
          3.3,
          1.6}},
        // Nineteen digits are more than a whole number holds: they read as numbers.
        {"real/dbase_83.dbf", 437, 67, 15, {K::Number, K::Number}, 66, {94.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto table = openDbase(fixture(c.file));
        const auto& s = table->info().structure;
        EXPECT_EQ(s.codePage, c.codePage);
        EXPECT_EQ(table->rowCount(), c.rows);
        ASSERT_EQ(s.fields.size(), c.fields);
        for (std::size_t i = 0; i < c.kinds.size(); ++i)
            EXPECT_EQ(s.fields[i].kind, c.kinds[i]) << s.fields[i].name;
        const Row row = table->row(c.row);
        for (std::size_t i = 0; i < c.firstValues.size(); ++i)
            EXPECT_EQ(row[i], c.firstValues[i]) << s.fields[i].name;
    }
}

TEST(DbaseRead, MemosOfEveryLayoutReadWhole) {
    auto fox = openDbase(fixture("generated/ERRLOGF.DBF"));
    EXPECT_EQ(std::get<std::string>(fox->row(1)[6]).size(), 700u);
    auto dbase3 = openDbase(fixture("real/dbase_83.dbf"));
    const auto memo = std::get<std::string>(dbase3->row(0)[11]);
    EXPECT_TRUE(memo.starts_with("Our Original assortment...a little taste of heaven"));
    EXPECT_TRUE(memo.ends_with("and Raspberry Blanc."));
    EXPECT_EQ(dbase3->row(66)[9], Value(29.75));
}

TEST(DbaseRead, StructureReportNamesVersionMemoFileAndCodePage) {
    auto table = openDbase(fixture("generated/ERRLOG3.DBF"));
    const auto& info = table->info();
    EXPECT_EQ(info.driverType, "DBASE");
    EXPECT_EQ(info.structure.level, 3);
    ASSERT_EQ(info.details.size(), 2u);
    EXPECT_EQ(info.details[0].second, "dBASE III with memo (0x83)");
    EXPECT_EQ(info.details[1].second, "ERRLOG3.DBT, dBASE III layout, blocks of 512 bytes");
    auto fox = openDbase(fixture("real/cp1251.dbf"));
    EXPECT_EQ(fox->info().structure.level, 0);
    EXPECT_EQ(fox->info().details[0].second, "Visual FoxPro (0x30)");
}

TEST(DbaseRead, CodePageAskedForOverridesTheMark) {
    auto unmarked = openDbase(fixture("real/dbase_03.dbf"), OpenMode::ReadOnly, 1250);
    EXPECT_EQ(unmarked->info().structure.codePage, 1250);
    auto marked = openDbase(fixture("real/cp1251.dbf"), OpenMode::ReadOnly, 1252);
    EXPECT_EQ(marked->info().structure.codePage, 1252);
    EXPECT_NE(marked->row(0)[1], Value(std::string("амбулаторно-поликлиническое")));
}

TEST(DbaseRead, DeletedRecordsAreNoRowsAndTheScanGoesOnlyAsFarAsAsked) {
    TempFolder folder;
    const auto path = copyFixture(folder, "real/dbase_83.dbf");
    const auto header = readFile(path);
    const std::size_t headerSize = header[8] | header[9] << 8;
    const std::size_t recordSize = header[10] | header[11] << 8;
    for (std::size_t record : {0u, 5u, 6u, 66u})
        patchFile(path, headerSize + record * recordSize, {'*'});

    paradox::tabletest::CountingFileSystem counting;
    auto table = openDbase(path, OpenMode::ReadOnly, 0, counting);
    EXPECT_EQ(table->row(0)[0], Value(26.0));  // record 1: record 0 is deleted
    EXPECT_LT(counting.bytesRead, 100'000u) << "the first row needs no scan of the whole file";
    EXPECT_EQ(table->rowCount(), 63u);
    std::vector<Value> ids;
    for (const auto& row : allRows(*table)) ids.push_back(row[0]);
    auto all = openDbase(fixture("real/dbase_83.dbf"));
    std::vector<Value> expected;
    for (std::uint32_t i = 0; i < 67; ++i)
        if (i != 0 && i != 5 && i != 6 && i != 66) expected.push_back(all->row(i)[0]);
    EXPECT_EQ(ids, expected);

    // Another program deletes a row this table has already counted.
    patchFile(path, headerSize + 1 * recordSize, {'*'});
    auto again = openDbase(path);
    EXPECT_EQ(again->row(0)[0], expected[1]);
}

TEST(DbaseRead, DamagedFilesGiveAnErrorNamingTheFileOrWhatIsThere) {
    TempFolder folder;
    const auto path = copyFixture(folder, "generated/ERRLOG3.DBF");
    const auto dbt = folder.path() / "ERRLOG3.DBT";
    const Bytes good = readFile(path);
    const std::size_t headerSize = good[8] | good[9] << 8;

    {
        SCOPED_TRACE("header cut short");
        writeFile(path, Bytes(good.begin(), good.begin() + 100));
        const auto e = engineError([&] { openDbase(path); });
        EXPECT_EQ(e.code(), code::CorruptHeader);
        EXPECT_TRUE(names(e, path.string()));
    }
    {
        SCOPED_TRACE("unknown version byte");
        Bytes bytes = good;
        bytes[0] = 0x07;
        writeFile(path, bytes);
        const auto e = engineError([&] { openDbase(path); });
        EXPECT_EQ(e.code(), code::UnsupportedVersion);
        EXPECT_TRUE(names(e, path.string()));
    }
    {
        SCOPED_TRACE("more records counted than the file holds: the complete ones are read");
        Bytes bytes = good;
        bytes[4] = 200;
        bytes.resize(headerSize + 2 * 123);
        writeFile(path, bytes);
        auto table = openDbase(path);
        EXPECT_EQ(table->rowCount(), 1u);  // record 1 is the deleted one
        EXPECT_NE(table->info().readOnlyReason, "");
    }
    {
        SCOPED_TRACE("memo pointer past the memo file's end");
        Bytes bytes = good;
        const std::size_t memoField = headerSize + 1 + 20 + 8 + 10 + 5 + 8 + 1 + 60;
        std::copy_n("      9999", 10, bytes.begin() + static_cast<std::ptrdiff_t>(memoField));
        writeFile(path, bytes);
        auto table = openDbase(path);
        const auto e = engineError([&] { table->row(0); });
        EXPECT_EQ(e.code(), code::CorruptBlobFile);
        EXPECT_TRUE(names(e, dbt.string()));
    }
    {
        SCOPED_TRACE("memo file missing");
        writeFile(path, good);
        std::filesystem::remove(dbt);
        const auto e = engineError([&] { openDbase(path); });
        EXPECT_EQ(e.code(), code::FileNotFound);
        EXPECT_TRUE(names(e, dbt.string()));
    }
}

TEST(DbaseRead, AnIndexBesideOrFlaggedKeepsWritersOut) {
    TempFolder folder;
    const auto path = copyFixture(folder, "generated/ERRLOG3.DBF");
    const auto mdx = folder.path() / "ERRLOG3.MDX";
    writeFile(mdx, Bytes(512, 0));
    auto table = openDbase(path);
    EXPECT_EQ(table->info().unmaintainedIndex, mdx);
    EXPECT_NE(table->info().readOnlyReason.find("ERRLOG3.MDX"), std::string::npos);
    const auto e = engineError([&] { openDbase(path, OpenMode::ReadWrite); });
    EXPECT_EQ(e.code(), code::TableReadOnly);
    EXPECT_TRUE(names(e, mdx.string()));

    std::filesystem::remove(mdx);
    patchFile(path, 28, {0x01});
    const auto flagged = engineError([&] { openDbase(path, OpenMode::ReadWrite); });
    EXPECT_EQ(flagged.code(), code::TableReadOnly);
    EXPECT_NE(std::string(flagged.what()).find("production index"), std::string::npos);
}

}  // namespace
}  // namespace errlog::engine::dbase::tabletest

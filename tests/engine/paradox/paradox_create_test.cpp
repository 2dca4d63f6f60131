// Creating tables: what the header says, which side files appear, what is refused.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_error.h"
#include "engine/paradox/cipher.h"
#include "engine/paradox/paradox_testing.h"

namespace errlog::engine::paradox {
namespace {

using namespace tabletest;

// Little-endian 16-bit read; at() throws on an offset past the end, so a header that is too short
// fails the test instead of reading stray memory.
std::uint16_t u16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
// Joins the two little-endian 16-bit halves at at and at + 2 into one 32-bit value.
std::uint32_t u32(const Bytes& b, std::size_t at) {
    return u16(b, at) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

// Shared base structure: a level 7, code page 1250, 4 KiB, unkeyed table of four fields. The other
// tests and each refusal case change only what they check.
TableStructure logStructure() {
    TableStructure s;
    s.level = 7;
    s.codePage = 1250;
    s.blockSizeKiB = 4;
    s.fields = {field("Id", FieldKind::AutoIncrement), field("AppName", FieldKind::Alpha, 40),
                field("Cas", FieldKind::Timestamp), field("SenderProp", FieldKind::Memo, 20)};
    return s;
}

// Goes through the real file system, so the files land in the test's temporary folder where the
// checks can find them.
void create(const std::filesystem::path& path, const TableStructure& s) {
    ParadoxDriver().create(path, s, osFileSystem());
}

// A new table is nothing but its 0x800-byte header: the record count at 0x06 and the block count
// at 0x0C are both zero, so no data block follows.
TEST(ParadoxCreate, HeaderCarriesWhatEngineTablesCarry) {
    TempFolder folder;
    const auto path = folder / "LOG.DB";
    create(path, logStructure());
    const Bytes h = readFile(path);
    ASSERT_EQ(h.size(), 0x800u);
    // One term per field, in field order: 4 for Id, 40 for the Alpha of size 40, 8 for the
    // Timestamp and 30 for the Memo declared with size 20.
    EXPECT_EQ(u16(h, 0x00), 4 + 40 + 8 + 30);  // record size
    EXPECT_EQ(u16(h, 0x02), 0x800);            // header size
    EXPECT_EQ(h[0x04], 2);                     // unkeyed
    EXPECT_EQ(h[0x05], 4);                     // 4 KiB blocks
    EXPECT_EQ(u32(h, 0x06), 0u);
    EXPECT_EQ(u16(h, 0x0C), 0);
    EXPECT_EQ(u16(h, 0x21), 4);
    EXPECT_EQ(u32(h, 0x25), 0xFF00FF00u);
    EXPECT_EQ(h[0x29], 0);
    EXPECT_EQ(h[0x39], 12);
    EXPECT_EQ(h[0x3E], 0x1F);
    EXPECT_EQ(h[0x3F], 0x0F);
    EXPECT_EQ(u32(h, 0x40), 0u);
    EXPECT_EQ(h[0x56], 0x20);
    EXPECT_EQ(u16(h, 0x58), 0x010C);
    EXPECT_EQ(u16(h, 0x5A), 0x010C);
    EXPECT_EQ(u32(h, 0x5C), 0u);
    // With field numbers running 1 to 4, this holds 5, one past the highest.
    EXPECT_EQ(u16(h, 0x64), 5);  // hiFieldID
    EXPECT_EQ(u16(h, 0x6A), 1250);
    // Descriptors at 0x78, then the pointers, the 261-byte table name, names, numbers, sort.
    EXPECT_EQ((Bytes{h[0x78], h[0x79], h[0x7A], h[0x7B]}), (Bytes{0x16, 4, 0x01, 40}));
    // Four 2-byte descriptors, one 4-byte pointer and four 4-byte pointers: 0x78 + 8 + 4 + 16 =
    // 0x94. The file name is stored there as the table name.
    const std::size_t tableName = 0x78 + 4 * 2 + 4 + 4 * 4;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&h[tableName])), "LOG.DB");
    // The field names follow the fixed 261-byte table name area, each ending in a NUL.
    const std::size_t names = tableName + 261;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&h[names])), "Id");
    // The offset stored at 0x66 counts from 0x58, so 0x58 is added back before use.
    const std::size_t numbers = u16(h, 0x66) + 0x58u;
    // Each NUL-terminated name takes its length plus one byte. The spaces in this string stand for
    // the NULs, which gives 26 bytes.
    EXPECT_EQ(numbers, names + std::string("Id AppName Cas SenderProp ").size());
    EXPECT_EQ(u16(h, numbers), 1);
    // Field numbers take 2 bytes each, so the fourth number sits 6 bytes after the first.
    EXPECT_EQ(u16(h, numbers + 6), 4);
    // The sort order name follows directly after the four 2-byte numbers, and its offset is also
    // counted from 0x58.
    const std::size_t sortName = u16(h, 0x6E) + 0x58u;
    EXPECT_EQ(sortName, numbers + 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&h[sortName])), "ascii");
    // "ascii" plus its NUL is 6 bytes, and the used part of the header ends right there.
    EXPECT_EQ(u16(h, 0x51), sortName + 6);  // realHeaderSize

    // Only the memo field calls for a .MB. An unkeyed table without checks gets no .PX and no
    // .VAL.
    EXPECT_TRUE(std::filesystem::exists(folder / "LOG.MB"));
    EXPECT_FALSE(std::filesystem::exists(folder / "LOG.PX"));
    EXPECT_FALSE(std::filesystem::exists(folder / "LOG.VAL"));
}

TEST(ParadoxCreate, LevelsAndOptionsReachTheHeader) {
    struct Case {
        int level;
        int kib;
        std::uint8_t version;
    };
    // Each level must write its own version byte: 4 gives 9, 5 gives 11 and 7 gives 12. The block
    // sizes tried range from 1 to 32 KiB.
    for (const Case c : {Case{4, 1, 9}, Case{5, 16, 11}, Case{7, 32, 12}}) {
        TempFolder folder;
        TableStructure s;
        s.level = c.level;
        s.blockSizeKiB = c.kib;
        s.codePage = 852;
        // One key field makes the table keyed: byte 0x04 becomes 0, 0x23 holds the count and a .PX
        // is written.
        s.keyFieldCount = 1;
        s.fields = {field("Key", FieldKind::Short), field("Text", FieldKind::Alpha, 10)};
        create(folder / "t.db", s);
        const Bytes h = readFile(folder / "t.db");
        EXPECT_EQ(h[0x39], c.version);
        EXPECT_EQ(h[0x05], c.kib);
        EXPECT_EQ(h[0x04], 0);  // keyed
        EXPECT_EQ(u16(h, 0x23), 1);
        EXPECT_NE(u32(h, 0x16), 0u);  // engine-made keyed tables never have it zero
        // Side files follow the letter case of the .DB's extension.
        EXPECT_TRUE(std::filesystem::exists(folder / "t.px"));

        // Reopening shows the header reads back with the same level, block size, code page and key
        // count, and with no rows.
        auto table = openTable(folder / "t.db", OpenMode::ReadWrite);
        const auto& info = table->info().structure;
        EXPECT_EQ(info.level, c.level);
        EXPECT_EQ(info.blockSizeKiB, c.kib);
        EXPECT_EQ(info.codePage, 852);
        EXPECT_EQ(info.keyFieldCount, 1);
        EXPECT_EQ(table->info().sortOrder, "ascii");
        EXPECT_EQ(table->rowCount(), 0u);
    }
}

TEST(ParadoxCreate, PasswordEncryptsTheTable) {
    TempFolder folder;
    auto s = logStructure();
    s.password = "secret";
    create(folder / "S.DB", s);
    const Bytes h = readFile(folder / "S.DB");
    EXPECT_EQ(u32(h, 0x25), 0xFF00FF00u);
    // The key derived from the password is stored at 0x5C, where the unencrypted table in the
    // first test holds 0.
    EXPECT_EQ(u32(h, 0x5C), passwordKey("secret"));
    EXPECT_EQ(h[0x3E], 0);
    EXPECT_NE(u32(h, 0x40), 0u);
    EXPECT_NE(u32(h, 0x44), 0u);
    // Without the password the open fails as a rights problem, not as damage.
    EXPECT_EQ(engineError([&] { openTable(folder / "S.DB"); }).code(), code::InsufficientRights);
    auto table = openTable(folder / "S.DB", OpenMode::ReadOnly, {"secret"});
    EXPECT_TRUE(table->info().encrypted);
    // The table reports itself encrypted but does not hand the password back in its structure.
    EXPECT_TRUE(table->info().structure.password.empty());
}

TEST(ParadoxCreate, ChecksGoToTheValidityFileAndComeBack) {
    TempFolder folder;
    auto s = logStructure();
    // fields[1] is AppName. Index 4 is the Short pushed just below, which gets the numeric range.
    s.fields[1].check.required = true;
    s.fields[1].check.defaultValue = std::string("Blagajna");
    s.fields[1].check.picture = "*&";
    s.fields.push_back(field("Build", FieldKind::Short));
    s.fields[4].check.minimum = std::int64_t{1};
    s.fields[4].check.maximum = std::int64_t{999};
    create(folder / "V.DB", s);
    // Checks on any field make create write a .VAL beside the table.
    ASSERT_TRUE(std::filesystem::exists(folder / "V.VAL"));
    auto table = openTable(folder / "V.DB");
    // A freshly written .VAL must not be reported stale.
    EXPECT_FALSE(table->info().validityChecksStale);
    const auto& f = table->info().structure.fields;
    EXPECT_TRUE(f[1].check.required);
    EXPECT_EQ(f[1].check.defaultValue, Value{std::string("Blagajna")});
    EXPECT_EQ(f[1].check.picture, "*&");
    EXPECT_EQ(f[4].check.minimum, Value{std::int64_t{1}});
    EXPECT_EQ(f[4].check.maximum, Value{std::int64_t{999}});
    // Id was given no check and must come back with none.
    EXPECT_TRUE(f[0].check.empty());
}

// One way to spoil logStructure, paired with the code create must answer with. The label also
// becomes the test instance name.
struct Refusal {
    const char* what;
    std::function<void(TableStructure&)> change;
    std::uint16_t code;
};

class CreateRefusals : public ::testing::TestWithParam<Refusal> {};

// After every refusal the error names the requested .DB path, and the folder stays empty, so a
// refused create leaves nothing half written.
TEST_P(CreateRefusals, LeaveNoFileBehind) {
    TempFolder folder;
    auto s = logStructure();
    GetParam().change(s);
    const auto e = engineError([&] { create(folder / "BAD.DB", s); });
    EXPECT_EQ(e.code(), GetParam().code) << e.what();
    EXPECT_TRUE(names(e, (folder / "BAD.DB").string())) << e.what();
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Structures, CreateRefusals,
    ::testing::Values(
        Refusal{"level 3", [](TableStructure& s) { s.level = 3; }, code::UnsupportedVersion},
        Refusal{"level 6", [](TableStructure& s) { s.level = 6; }, code::InvalidParameter},
        Refusal{"no fields", [](TableStructure& s) { s.fields.clear(); }, code::InvalidParameter},
        Refusal{"256 fields",
                [](TableStructure& s) {
                    // The names F0 to F255 are all distinct, so only the count of 256 is at fault.
                    s.fields.clear();
                    for (int i = 0; i < 256; ++i)
                        s.fields.push_back(
                            field(("F" + std::to_string(i)).c_str(), FieldKind::Logical));
                },
                code::InvalidParameter},
        Refusal{"same name in other case", [](TableStructure& s) { s.fields[2].name = "APPNAME"; },
                code::InvalidParameter},
        Refusal{"empty name", [](TableStructure& s) { s.fields[1].name = ""; },
                code::InvalidParameter},
        Refusal{"name of 26 characters",
                [](TableStructure& s) { s.fields[1].name = std::string(26, 'n'); },
                code::InvalidParameter},
        Refusal{"name outside the code page", [](TableStructure& s) { s.fields[1].name = "Имя"; },
                code::InvalidParameter},
        Refusal{"Alpha 0", [](TableStructure& s) { s.fields[1].size = 0; }, code::InvalidParameter},
        Refusal{"Alpha 256", [](TableStructure& s) { s.fields[1].size = 256; },
                code::InvalidParameter},
        Refusal{"Memo leader 0", [](TableStructure& s) { s.fields[3].size = 0; },
                code::InvalidParameter},
        Refusal{"Memo leader 241", [](TableStructure& s) { s.fields[3].size = 241; },
                code::InvalidParameter},
        Refusal{"BCD 33 decimals",
                [](TableStructure& s) { s.fields.push_back(field("B", FieldKind::Bcd, 33)); },
                code::InvalidParameter},
        Refusal{"Bytes 0",
                [](TableStructure& s) { s.fields.push_back(field("Y", FieldKind::Bytes, 0)); },
                code::InvalidParameter},
        Refusal{"Short of size 3", [](TableStructure& s) { s.fields[0].size = 3; },
                code::InvalidParameter},
        Refusal{"more key fields than fields", [](TableStructure& s) { s.keyFieldCount = 5; },
                code::InvalidParameter},
        Refusal{"BLOB in the key",
                [](TableStructure& s) {
                    // Moves the Memo SenderProp to the front and makes it the only key field.
                    std::swap(s.fields[0], s.fields[3]);
                    s.keyFieldCount = 1;
                },
                code::InvalidParameter},
        Refusal{"record larger than a block",
                [](TableStructure& s) {
                    // The existing 82 bytes plus four 255-byte Alphas make 1102 bytes, more than
                    // one 1 KiB block.
                    s.blockSizeKiB = 1;
                    for (const char* n : {"A", "B", "C", "D"})
                        s.fields.push_back(field(n, FieldKind::Alpha, 255));
                },
                code::InvalidParameter},
        Refusal{"block of 3 KiB", [](TableStructure& s) { s.blockSizeKiB = 3; },
                code::InvalidParameter},
        Refusal{"unknown code page", [](TableStructure& s) { s.codePage = 4242; },
                code::InvalidParameter},
        Refusal{"Logical in a level 4 table",
                [](TableStructure& s) {
                    // Replacing all fields leaves the Logical field in a level 4 table as the only
                    // possible cause.
                    s.level = 4;
                    s.fields = {field("Flag", FieldKind::Logical)};
                },
                code::InvalidParameter},
        Refusal{"default that does not fit",
                [](TableStructure& s) { s.fields[1].check.defaultValue = std::string(41, 'x'); },
                code::InvalidParameter},
        Refusal{"minimum above maximum",
                [](TableStructure& s) {
                    // Each Timestamp is valid on its own; only their order is wrong.
                    s.fields[2].check.minimum = Timestamp{2e12};
                    s.fields[2].check.maximum = Timestamp{1e12};
                },
                code::InvalidParameter}),
    [](const ::testing::TestParamInfo<Refusal>& param) {
        // gtest instance names may hold only letters, digits and underscores, so only the label's
        // letters and digits are kept: "level 3" becomes level3.
        std::string name;
        for (const char c : std::string(param.param.what))
            if (std::isalnum(static_cast<unsigned char>(c))) name += c;
        return name;
    });

// The table's files clash in any letter case, so "log.px" blocks creating "LOG.DB". The error
// names the file it found, that file keeps its bytes, and nothing else appears beside it.
TEST(ParadoxCreate, RefusedWhenAnyFileOfTheTableExists) {
    for (const char* existing : {"LOG.DB", "LOG.MB", "log.px", "Log.Val"}) {
        TempFolder folder;
        writeFile(folder / existing, Bytes{1, 2, 3});
        const auto e = engineError([&] { create(folder / "LOG.DB", logStructure()); });
        EXPECT_EQ(e.code(), code::InvalidParameter) << existing;
        EXPECT_TRUE(names(e, (folder / existing).string())) << e.what();
        EXPECT_EQ(readFile(folder / existing), (Bytes{1, 2, 3}));
        // Exactly one entry is left in the folder, the file that was there before.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    }
}

}  // namespace
}  // namespace errlog::engine::paradox

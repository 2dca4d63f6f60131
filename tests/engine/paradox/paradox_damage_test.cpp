// Damaged and protected tables: every failure is an EngineError naming the file concerned.
#include <gtest/gtest.h>

#include <fstream>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/cursor.h"
#include "engine/engine_error.h"
#include "engine/paradox/paradox_testing.h"

namespace errlog::engine::paradox {
namespace {

using namespace tabletest;

// Opens the table and reads every row, the last row first and one from the middle, the way
// a viewer might. Returns the error, or code 0 when all went well.
EngineError readAll(const std::filesystem::path& path, std::vector<std::string> passwords = {}) {
    try {
        // Any exception other than EngineError escapes this function and fails the test. The
        // random flip test relies on this.
        auto table = openTable(path, OpenMode::ReadOnly, std::move(passwords));
        Cursor cursor(*table);
        // Reading the last row first sends the engine to the end of the block chain before
        // anything else.
        cursor.last();
        // place() is checked because an empty table has no current row to read.
        if (cursor.place()) cursor.current();
        // A middle row is read only when there are more than two rows, so it differs from both the
        // first and the last.
        if (table->rowCount() > 2) table->row(table->rowCount() / 2);
        allRows(*table);
    } catch (const EngineError& e) {
        return e;
    }
    // Code 0 marks success, which expectNamed counts as a failure.
    return EngineError(0);
}

// A failure must carry a nonzero code and the path of the file at fault in its message.
void expectNamed(const EngineError& e, const std::filesystem::path& file) {
    EXPECT_NE(e.code(), 0);
    EXPECT_TRUE(names(e, file.string())) << e.what();
}

// Bytes written over CONTACTS.DB at offset, and the code the open must then fail with.
struct HeaderDamage {
    const char* what;
    std::size_t offset;
    Bytes bytes;
    std::uint16_t code;
};

class HeaderDamages : public ::testing::TestWithParam<HeaderDamage> {};

// Each damage must be caught by readAll, with the expected code and the copied file's path in the
// message.
TEST_P(HeaderDamages, AreRefusedAtOpen) {
    const auto& d = GetParam();
    TempFolder folder;
    const auto db = folder.copy("engine/db/CONTACTS.DB");
    patchFile(db, d.offset, d.bytes);
    const auto e = readAll(db);
    EXPECT_EQ(e.code(), d.code) << e.what();
    expectNamed(e, db);
}

INSTANTIATE_TEST_SUITE_P(
    Contacts, HeaderDamages,
    ::testing::Values(
        HeaderDamage{"record size", 0x00, {0x4C, 0x00}, code::CorruptHeader},
        HeaderDamage{"header size past the end", 0x02, {0x00, 0xF0}, code::CorruptHeader},
        HeaderDamage{"header size too small", 0x02, {0x10, 0x00}, code::CorruptHeader},
        HeaderDamage{"index file type", 0x04, {0x01}, code::NotATable},
        HeaderDamage{"block size 0", 0x05, {0x00}, code::CorruptHeader},
        HeaderDamage{"block size 33", 0x05, {0x21}, code::CorruptHeader},
        HeaderDamage{"more records than blocks hold", 0x06, {0x00, 0x10}, code::CorruptHeader},
        HeaderDamage{"more blocks than the file", 0x0C, {0x09, 0x00}, code::CorruptHeader},
        HeaderDamage{"first block past the count", 0x0E, {0x07, 0x00}, code::CorruptHeader},
        HeaderDamage{"last block zero", 0x10, {0x00, 0x00}, code::CorruptHeader},
        HeaderDamage{"no fields", 0x21, {0x00, 0x00}, code::CorruptHeader},
        HeaderDamage{"300 fields", 0x21, {0x2C, 0x01}, code::CorruptHeader},
        HeaderDamage{"version 2", 0x39, {0x02}, code::UnsupportedVersion},
        HeaderDamage{"version 13", 0x39, {0x0D}, code::UnsupportedVersion},
        HeaderDamage{"unknown field type", 0x78, {0x07}, code::UnsupportedFieldType},
        HeaderDamage{"Alpha of size 0", 0x79, {0x00}, code::CorruptHeader},
        HeaderDamage{"Short of size 3", 0x78, {0x03, 0x03}, code::CorruptHeader},
        HeaderDamage{"sort order name past the header", 0x6E, {0xF0, 0x07}, code::CorruptHeader}),
    [](const ::testing::TestParamInfo<HeaderDamage>& param) {
        // The same label filter as the other suites: letters and digits only.
        std::string name;
        for (const char c : std::string(param.param.what))
            if (std::isalnum(static_cast<unsigned char>(c))) name += c;
        return name;
    });

// long.db is keyed on Id and has 2 fields. First 3 key fields are patched into 0x23, then 0, which
// contradicts a table that is keyed and has a .PX.
TEST(ParadoxDamage, KeyFieldsBeyondTheFieldsOrInAnUnkeyedSense) {
    TempFolder folder;
    const auto db = folder.copy("engine/fields/long.db");  // keyed on Id, 2 fields
    // Any failure code is accepted here, as long as it names the file.
    patchFile(db, 0x23, {0x03, 0x00});
    expectNamed(readAll(db), db);
    patchFile(db, 0x23, {0x00, 0x00});
    EXPECT_EQ(readAll(db).code(), code::CorruptHeader);
}

TEST(ParadoxDamage, TruncatedFilesFailNamingTheFile) {
    struct Case {
        const char* table;
        const char* password;
    };
    for (const Case c :
         {Case{"engine/db/CONTACTS.DB", ""}, Case{"engine/db/AREACODE.DB", ""},
          Case{"engine/encrypt/encrypted.db", "123"}, Case{"engine/areas/STATES.DB", ""}}) {
        // Sizes and block counts come from the intact fixture, so the cut points fit each table.
        const auto whole = readFile(fixture(c.table));
        const std::size_t recordSize = whole[0] | whole[1] << 8;
        const std::size_t headerSize = whole[2] | whole[3] << 8;
        const std::size_t blocks = whole[0x0C] | whole[0x0D] << 8;
        // Start of the last block. For CONTACTS, with a 2 KiB header and three 2 KiB blocks: 0x800
        // + 2 × 2048 = 0x1800.
        const std::size_t lastBlock = headerSize + (blocks - 1) * whole[5] * 1024u;
        // In the header, before the last block, and inside the last block's records.
        for (std::size_t cut :
             {std::size_t{0}, std::size_t{1}, std::size_t{0x57}, std::size_t{0x80}, headerSize - 1,
              headerSize, headerSize + 5, whole.size() / 2, lastBlock + 6 + recordSize / 2}) {
            // A cut at or past the file's length would leave it whole, so it is skipped. A cut of
            // 0 leaves an empty file.
            if (cut >= whole.size()) continue;
            TempFolder folder;
            // The cut copy keeps the fixture's file name, so the name in the error can be matched.
            const auto db = folder / std::filesystem::path(c.table).filename().string();
            writeFile(db, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
            std::vector<std::string> passwords;
            // An empty password string means no password is offered.
            if (*c.password) passwords.push_back(c.password);
            const auto e = readAll(db, passwords);
            SCOPED_TRACE(std::string(c.table) + " cut at " + std::to_string(cut));
            expectNamed(e, db);
        }
    }
}

TEST(ParadoxDamage, FileEndingAfterItsLastRecordStillReads) {
    TempFolder folder;
    const auto db = folder.copy("engine/db/CONTACTS.DB");
    const auto rows = allRows(*openTable(db));
    // Block 3 holds one record of 75 bytes: keep its head and the record, drop the rest.
    Bytes content = readFile(db);
    // 0x800 header + two full 2048-byte blocks + 6-byte block head + 75-byte record = 6225 bytes.
    content.resize(0x800 + 2 * 2048 + 6 + 75);
    writeFile(db, content);
    EXPECT_EQ(allRows(*openTable(db)), rows);
    // One byte fewer cuts into the last record, and that must fail with the file named.
    content.pop_back();
    writeFile(db, content);
    expectNamed(readAll(db), db);
}

// Block heads of CONTACTS: 3 blocks of 2 KiB after a 2 KiB header, chained 1 -> 2 -> 3.
std::size_t blockAt(int number) {
    // Blocks are numbered from 1, so block 1 begins right after the header: blockAt(3) = 0x800 + 2
    // × 2048.
    return 0x800 + static_cast<std::size_t>(number - 1) * 2048;
}

// A patch into one block head of CONTACTS.DB. The cases write the next-block number at offset 0
// and the size at offset 4.
struct ChainDamage {
    const char* what;
    int block;
    std::size_t offset;  // in the block head
    Bytes bytes;
    bool lastBlockBroken;  // an append, which reads only the last block, sees it too
};

class ChainDamages : public ::testing::TestWithParam<ChainDamage> {};

// A full read must report a corrupt data block. A fresh copy with the same patch then tests
// append, but only where the last block is hit.
TEST_P(ChainDamages, AreCorruptDataBlocks) {
    const auto& d = GetParam();
    TempFolder folder;
    const auto db = folder.copy("engine/db/CONTACTS.DB");
    patchFile(db, blockAt(d.block) + d.offset, d.bytes);
    const auto e = readAll(db);
    EXPECT_EQ(e.code(), code::CorruptDataBlock) << e.what();
    expectNamed(e, db);
    // Appending needs a sound last block and chain as well.
    TempFolder again;
    // A separate folder and copy keep the first read's outcome from touching the append check.
    const auto copy = again.copy("engine/db/CONTACTS.DB");
    patchFile(copy, blockAt(d.block) + d.offset, d.bytes);
    // Damage confined to earlier blocks is not checked on append, which reads only the last block.
    if (d.lastBlockBroken) {
        const auto append = engineError([&] {
            openTable(copy, OpenMode::ReadWrite)->append({str("x"), Value{}, Value{}, Value{}});
        });
        expectNamed(append, copy);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Contacts, ChainDamages,
    ::testing::Values(ChainDamage{"cycle back to the first block", 2, 0, {0x01, 0x00}, false},
                      ChainDamage{"cycle on itself at the end", 3, 0, {0x03, 0x00}, true},
                      ChainDamage{"next block out of range", 1, 0, {0x63, 0x00}, false},
                      ChainDamage{"chain ends early", 2, 0, {0x00, 0x00}, false},
                      ChainDamage{"more records than fit", 1, 4, {0x00, 0x70}, false},
                      ChainDamage{"size not a record multiple", 3, 4, {0x05, 0x00}, true},
                      ChainDamage{
                          "one record more than the header says", 3, 4, {0x4B, 0x00}, false}),
    [](const ::testing::TestParamInfo<ChainDamage>& param) {
        std::string name;
        for (const char c : std::string(param.param.what))
            if (std::isalnum(static_cast<unsigned char>(c))) name += c;
        return name;
    });

TEST(ParadoxDamage, BlobProblemsNameTheBlobFile) {
    TempFolder folder;
    const auto db = folder.copy("engine/fields/memo.db");
    // Without the .MB the long memo cannot be read; the short one in its leader can.
    auto table = openTable(db);
    // Row 1's memo fits in its leader, so it reads without the .MB.
    EXPECT_EQ(table->row(1)[1], str("01234567890\n"));
    // Row 0's memo lives in the .MB, and the error names the absent memo.mb in the .DB's letter
    // case.
    const auto missing = engineError([&] { table->row(0); });
    EXPECT_TRUE(names(missing, (folder / "memo.mb").string())) << missing.what();

    const auto mb = folder.copy("engine/fields/memo.mb");
    // The tail of row 1 now points past the end of the .MB.
    patchFile(db, 0x800 + 6 + 4 + 240, {0x3F, 0x00, 0x01, 0x00});
    const auto e = engineError([&] { openTable(db)->row(0); });
    // With the .MB present, the fault is a corrupt blob file, and the error names memo.mb rather
    // than the table.
    EXPECT_EQ(e.code(), code::CorruptBlobFile);
    EXPECT_TRUE(names(e, mb.string())) << e.what();
}

TEST(ParadoxDamage, AValidityFileThatCannotBeReadLeavesTheRowsReadableAndWritersOut) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        std::string reason;
    };
    // Each damage comes with the exact reason readers are given. Changing a version byte and
    // cutting the file to 40 bytes give different texts.
    const Case cases[] = {
        {"of Paradox 3.x", [](Bytes& b) { b[1] = 0x01; },
         "the validity checks in logical.val are of a version errlog cannot read"},
        {"cut short", [](Bytes& b) { b.resize(40); },
         "the validity checks in logical.val cannot be read (Corrupt validity check file.)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const auto db = folder.copy("engine/fields/logical.db");
        const auto val = folder.copy("engine/fields/logical.val");
        Bytes bytes = readFile(val);
        c.damage(bytes);
        writeFile(val, bytes);

        auto table = openTable(db);
        // All 4 rows still read even though the .VAL cannot be.
        EXPECT_EQ(allRows(*table).size(), 4u);
        // Its required flag and default are not applied: the table is shown without them.
        EXPECT_TRUE(table->info().structure.fields[0].check.empty());
        EXPECT_EQ(table->info().readOnlyReason, c.reason);

        // Writing is refused with TableReadOnly, naming the .VAL and quoting the same reason.
        const auto e = engineError([&] { openTable(db, OpenMode::ReadWrite); });
        EXPECT_EQ(e.code(), code::TableReadOnly);
        EXPECT_TRUE(names(e, val.string())) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }

    // A 3.0 table with a validity file of its own time opens and reads whole.
    TempFolder folder;
    const auto states = folder.copy("engine/areas/STATES.DB");
    // A 64-byte validity file with its first two bytes set. STATES still opens and reads all 53
    // rows.
    Bytes old3x(64, 0);
    old3x[0] = 0xEC;
    old3x[1] = 0x01;
    writeFile(folder / "STATES.VAL", old3x);
    auto table = openTable(states);
    EXPECT_EQ(allRows(*table).size(), 53u);
    // The table still has a reason for being read-only, so its validity file does not open it to
    // writers.
    EXPECT_FALSE(table->info().readOnlyReason.empty());
}

TEST(ParadoxDamage, RandomByteFlipsGiveOnlyEngineErrors) {
    // A fixed seed repeats the same flips on every run, so a failing round can be reproduced.
    std::mt19937 random(20240115);
    struct Source {
        const char* table;
        std::vector<const char*> sideFiles;
        const char* password;
    };
    const std::vector<Source> sources = {
        {"pxlib/ERRLOG.DB", {"pxlib/ERRLOG.MB"}, ""},
        {"engine/db/AREACODE.DB", {"engine/db/AREACODE.PX", "engine/db/AREACODE.VAL"}, ""},
        {"engine/encrypt/encrypted.db", {}, "123"},
        {"engine/fields/memo.db", {"engine/fields/memo.mb", "engine/fields/memo.px"}, ""},
    };
    for (const auto& source : sources) {
        const Bytes whole = readFile(fixture(source.table));
        for (int round = 0; round < 150; ++round) {
            TempFolder folder;
            // Side files are copied intact; only the .DB is damaged.
            for (const char* side : source.sideFiles) folder.copy(side);
            Bytes damaged = whole;
            // Between 1 and 4 flips per round.
            const int flips = 1 + static_cast<int>(random() % 4);
            for (int i = 0; i < flips; ++i) {
                // Mostly the header and the block heads, where counts and numbers live.
                const std::size_t limit =
                    random() % 2 ? std::min<std::size_t>(0x120, damaged.size()) : damaged.size();
                // XOR with a single shifted bit flips exactly one bit of the chosen byte.
                damaged[random() % limit] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            }
            const auto db = folder / std::filesystem::path(source.table).filename().string();
            writeFile(db, damaged);
            std::vector<std::string> passwords;
            if (*source.password) passwords.push_back(source.password);
            const auto e = readAll(db, passwords);  // anything but an EngineError fails here
            (void)e;
        }
    }
}

TEST(ParadoxReadOnly, WriteProtectedFileOpensOnlyReadOnly) {
    TempFolder folder;
    const auto db = folder.copy("engine/db/CONTACTS.DB");
    // Every write bit is removed, so the file system refuses writes to the .DB.
    std::filesystem::permissions(db,
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    const auto e = engineError([&] { openTable(db, OpenMode::ReadWrite); });
    // The ReadWrite open fails with this code and names the file, rather than quietly opening
    // read-only.
    EXPECT_EQ(e.code(), 0x2A0B);
    EXPECT_TRUE(names(e, db.string()));

    // A ReadOnly open still works, reports itself read-only, reads all 55 rows and refuses an
    // append.
    auto table = openTable(db, OpenMode::ReadOnly);
    EXPECT_TRUE(table->info().readOnly);
    EXPECT_EQ(table->rowCount(), 55u);
    const auto append = engineError([&] { table->append({str("x"), Value{}, Value{}, Value{}}); });
    EXPECT_EQ(append.code(), code::TableReadOnly);
}

TEST(ParadoxReadOnly, EveryReasonRefusesReadWrite) {
    struct Case {
        const char* what;
        std::vector<const char*> files;
        const char* protect;  // file whose write bits go, or "" for none
        std::size_t patchAt;  // header byte set to 1, or 0 for none
    };
    // None of these reasons comes from the open mode: two come from a read-only side file, one
    // from a header flag, and three from the tables themselves.
    const std::vector<Case> cases = {
        {"read-only .MB", {"engine/fields/memo.db", "engine/fields/memo.mb"}, "memo.mb", 0},
        {"read-only .PX", {"engine/fields/long.db", "engine/fields/long.px"}, "long.px", 0},
        {"write-protect flag", {"engine/db/CONTACTS.DB"}, "", 0x38},
        {"Paradox 3.5 table", {"engine/fields/date35.db"}, "", 0},
        {"Paradox 3.0 table", {"engine/areas/STATES.DB"}, "", 0},
        {"keyed table sorted by a language driver",
         {"engine/db/AREACODES.DB", "engine/db/AREACODES.PX"},
         "",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        std::filesystem::path db;
        for (const char* f : c.files) {
            const auto copied = folder.copy(f);
            // The first file in each list is the .DB that gets opened.
            if (db.empty()) db = copied;
        }
        // The error must name the file that blocks writing: the protected side file when there is
        // one, otherwise the .DB.
        std::filesystem::path named = db;
        if (*c.protect) {
            named = folder / c.protect;
            // All permission bits are removed first, then owner read alone is given back.
            std::filesystem::permissions(named, std::filesystem::perms::all,
                                         std::filesystem::perm_options::remove);
            std::filesystem::permissions(named, std::filesystem::perms::owner_read,
                                         std::filesystem::perm_options::add);
        }
        // A patchAt of 0 means no patch, since none of the cases needs offset 0.
        if (c.patchAt) patchFile(db, c.patchAt, {0x01});
        const auto e = engineError([&] { openTable(db, OpenMode::ReadWrite); });
        EXPECT_EQ(e.code(), code::TableReadOnly) << e.what();
        EXPECT_TRUE(names(e, named.string())) << e.what();
        // A ReadOnly open succeeds, and its reason matches the text inside the writer's error.
        const auto readOnly = openTable(db, OpenMode::ReadOnly);
        EXPECT_TRUE(readOnly->info().readOnly);
        // The reason is told to readers too, in words, and in the writer's message.
        EXPECT_FALSE(readOnly->info().readOnlyReason.empty());
        EXPECT_NE(std::string(e.what()).find(readOnly->info().readOnlyReason), std::string::npos)
            << e.what();
    }
}

TEST(ParadoxReadOnly, ASecondaryIndexKeepsTheTableFromBeingWritten) {
    // Writing would leave the index behind the table for every other program using it.
    for (const char* index : {"long.X02", "long.y02", "LONG.XG0", "long.yg1"}) {
        SCOPED_TRACE(index);
        TempFolder folder;
        const auto db = folder.copy("engine/fields/long.db");
        folder.copy("engine/fields/long.px");
        // A one-byte file with an index name is enough to block writing.
        std::ofstream(folder / index).put('\0');
        const auto e = engineError([&] { openTable(db, OpenMode::ReadWrite); });
        EXPECT_EQ(e.code(), code::TableReadOnly);
        // The error names the index file that blocks writing, not the table.
        EXPECT_TRUE(names(e, (folder / index).string())) << e.what();
        EXPECT_EQ(openTable(db, OpenMode::ReadOnly)->rowCount(), 3u);
    }
    TempFolder folder;
    const auto db = folder.copy("engine/fields/long.db");
    folder.copy("engine/fields/long.px");
    // These differ from the index names above in extension shape or base name, so they must not
    // count as indexes of long.db.
    for (const char* other : {"long.XYZ", "long.X1", "longer.X02", "long.TV"})
        std::ofstream(folder / other).put('\0');
    // With only those files beside it, the table opens for writing.
    EXPECT_FALSE(openTable(db, OpenMode::ReadWrite)->info().readOnly);
}

}  // namespace
}  // namespace errlog::engine::paradox

// Changing rows in place, inserting and deleting: every kind, memos, keys and the .PX,
// splits and emptied blocks, checks, and rows another program changed meanwhile.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_error.h"
#include "engine/paradox/paradox_testing.h"
#include "engine/paradox/primary_index.h"

namespace errlog::engine::paradox {
namespace {

using namespace tabletest;

TableStructure smallTable(int keyFields) {
    TableStructure s;
    s.codePage = 1250;
    s.blockSizeKiB = 1;
    s.keyFieldCount = keyFields;
    s.fields = {field("Key", FieldKind::Long), field("Text", FieldKind::Alpha, 60),
                field("Note", FieldKind::Memo, 5), field("Id", FieldKind::AutoIncrement)};
    return s;
}

Row makeRow(std::int64_t key, const std::string& text, Value note = {}) {
    return {key, text, std::move(note), Value{}};
}

std::uint32_t indexLeafRows(const std::filesystem::path& px) {
    auto file = osFileSystem().open(px, FileAccess::Read);
    KeyLayout layout;
    layout.descriptors = {{0x04, 4}};
    layout.keyWidth = 4;
    const auto leaves = readPrimaryIndex(*file, layout);
    std::uint32_t total = 0;
    for (const auto& leaf : leaves) total += leaf.records;
    return total;
}

TEST(ParadoxEdit, UpdateChangesEveryKindInPlace) {
    TempFolder folder;
    const auto db = folder.copy("engine/db/CONTACTS.DB");
    auto table = openTable(db, OpenMode::ReadWrite);
    const auto before = allRows(*table);
    Row changed = before[10];
    for (std::size_t i = 0; i < changed.size(); ++i)
        if (std::holds_alternative<std::string>(changed[i]))
            changed[i] = std::string("Ziga ") + std::to_string(i);
    table->lockRow(10);
    EXPECT_EQ(table->updateRow(10, changed), 10u);
    auto expected = before;
    expected[10] = changed;
    EXPECT_EQ(allRows(*table), expected);
    EXPECT_EQ(allRows(*openTable(db)), expected);
}

TEST(ParadoxEdit, MemosGrowShrinkEmptyAndAppearReusingMbSpace) {
    TempFolder folder;
    const auto db = folder / "M.DB";
    ParadoxDriver().create(db, smallTable(0), osFileSystem());
    auto table = openTable(db, OpenMode::ReadWrite);
    for (int i = 0; i < 5; ++i) table->insertRow(table->rowCount(), makeRow(i, "row"));
    const std::vector<Value> notes = {
        str("abc"), std::string(300, 'x'),  std::string(5000, 'y'), Value{},
        str("ab"),  std::string(2100, 'z'), std::string(40, 'w'),   std::string(5000, 'v'),
        Value{},    std::string(900, 'u')};
    std::uintmax_t sizeAfterFirstRound = 0;
    for (int round = 0; round < 3; ++round) {
        for (const auto& note : notes) {
            table->updateRow(2, makeRow(2, "row", note));
            auto reread = openTable(db);
            EXPECT_EQ(reread->row(2)[2], note);
            EXPECT_EQ(reread->row(1)[2], Value{});
        }
        if (round == 0) sizeAfterFirstRound = std::filesystem::file_size(folder / "M.MB");
    }
    // Released space is taken again: repeating the same changes does not grow the file.
    EXPECT_EQ(std::filesystem::file_size(folder / "M.MB"), sizeAfterFirstRound);
    // The number of an autoincrement field stays when the update leaves it blank.
    EXPECT_EQ(openTable(db)->row(2)[3], num(3));
}

TEST(ParadoxEdit, UnkeyedInsertsGoBeforeTheRowAndSplitFullBlocks) {
    TempFolder folder;
    const auto db = folder / "U.DB";
    ParadoxDriver().create(db, smallTable(0), osFileSystem());
    auto table = openTable(db, OpenMode::ReadWrite);
    std::vector<Row> model;
    // Front, back and middle, enough for many splits of 1 KiB blocks.
    for (int i = 0; i < 120; ++i) {
        const auto at = static_cast<std::uint32_t>(i % 3 == 0   ? 0
                                                   : i % 3 == 1 ? model.size()
                                                                : model.size() / 2);
        Row row = makeRow(i, "v" + std::to_string(i), i % 7 == 0 ? std::string(80, 'm') : Value{});
        EXPECT_EQ(table->insertRow(at, row), at);
        row[3] = num(i + 1);
        model.insert(model.begin() + at, row);
    }
    EXPECT_EQ(allRows(*table), model);
    EXPECT_EQ(allRows(*openTable(db)), model);
}

TEST(ParadoxEdit, DeletesDownToAnEmptyTableThatTakesRowsAgain) {
    TempFolder folder;
    const auto db = folder / "D.DB";
    ParadoxDriver().create(db, smallTable(0), osFileSystem());
    auto table = openTable(db, OpenMode::ReadWrite);
    std::vector<Row> model;
    for (int i = 0; i < 60; ++i) {
        table->insertRow(table->rowCount(), makeRow(i, "d", std::string(i % 4 * 30, 'n')));
        model.push_back(table->row(table->rowCount() - 1));
    }
    // Middle, first, last: whole blocks empty on the way.
    while (!model.empty()) {
        const auto at = static_cast<std::uint32_t>(model.size() % 3 == 0   ? 0
                                                   : model.size() % 3 == 1 ? model.size() - 1
                                                                           : model.size() / 2);
        table->deleteRow(at);
        model.erase(model.begin() + at);
        ASSERT_EQ(allRows(*openTable(db)), model);
    }
    EXPECT_EQ(table->rowCount(), 0u);
    EXPECT_EQ(engineError([&] { table->deleteRow(0); }).code(), code::RecordNotFound);
    table->insertRow(0, makeRow(1, "again"));
    EXPECT_EQ(openTable(db)->row(0)[1], str("again"));
}

struct ChainBlock {
    std::uint16_t number = 0;
    int records = 0;
};

// The chain as the file holds it, with the head of the free list.
std::vector<ChainBlock> chainOf(const std::filesystem::path& db, std::uint16_t* freeHead) {
    const Bytes b = readFile(db);
    const auto u16 = [&b](std::size_t at) {
        return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
    };
    const std::size_t recordSize = u16(0x00), headerSize = u16(0x02), blockSize = b[0x05] * 1024u;
    std::vector<ChainBlock> chain;
    for (std::uint16_t n = u16(0x0E); n != 0 && chain.size() < 100;) {
        const std::size_t at = headerSize + (n - 1u) * blockSize;
        const auto add = static_cast<std::int16_t>(u16(at + 4));
        chain.push_back({n, add < 0 ? 0 : add / static_cast<int>(recordSize) + 1});
        n = u16(at);
    }
    *freeHead = u16(0x4D);
    return chain;
}

TEST(ParadoxEdit, EmptiedBlocksLeaveTheChainAndSplitsTakeThemAgain) {
    TempFolder folder;
    const auto db = folder / "F.DB";
    ParadoxDriver().create(db, smallTable(0), osFileSystem());
    auto table = openTable(db, OpenMode::ReadWrite);
    std::vector<Row> rows;
    for (int i = 0; i < 60; ++i) rows.push_back(makeRow(i, "f" + std::to_string(i)));
    table->appendRows(rows);
    std::vector<Row> model = allRows(*table);
    std::uint16_t freeHead = 0;
    ASSERT_EQ(chainOf(db, &freeHead).size(), 5u);  // 12 rows a block
    const auto fileSize = std::filesystem::file_size(db);

    // The second block empties and leaves; then the first, which stays as the chain's head
    // and takes the rows of the block after it.
    for (std::uint32_t at : {12u, 0u}) {
        for (int i = 0; i < 12; ++i) {
            table->deleteRow(at);
            model.erase(model.begin() + at);
        }
    }
    auto chain = chainOf(db, &freeHead);
    ASSERT_EQ(chain.size(), 3u);
    EXPECT_EQ(chain[0].number, 1);
    for (const auto& block : chain) EXPECT_EQ(block.records, 12) << block.number;
    EXPECT_EQ(freeHead, 3);
    EXPECT_EQ(allRows(*openTable(db)), model);

    // Splits in the middle take the freed blocks before the file grows.
    for (int i = 0; i < 8; ++i) {
        table->insertRow(12, makeRow(100 + i, "split"));
        model.insert(model.begin() + 12, table->row(12));
    }
    chain = chainOf(db, &freeHead);
    EXPECT_EQ(freeHead, 0);
    EXPECT_EQ(chain.size(), 5u);
    EXPECT_EQ(std::filesystem::file_size(db), fileSize);
    EXPECT_EQ(allRows(*openTable(db)), model);
}

TEST(ParadoxEdit, AFreeListPointingAtLiveRowsIsDroppedNotUsed) {
    TempFolder folder;
    const auto db = folder / "B.DB";
    ParadoxDriver().create(db, smallTable(0), osFileSystem());
    std::vector<Row> rows;
    for (int i = 0; i < 24; ++i) rows.push_back(makeRow(i, "b"));
    openTable(db, OpenMode::ReadWrite)->appendRows(rows);
    patchFile(db, 0x4D, {0x02, 0x00});  // block 2 holds rows
    auto table = openTable(db, OpenMode::ReadWrite);
    std::vector<Row> model = allRows(*table);
    table->insertRow(3, makeRow(99, "split"));
    model.insert(model.begin() + 3, table->row(3));
    std::uint16_t freeHead = 0;
    EXPECT_EQ(chainOf(db, &freeHead).size(), 3u);
    EXPECT_EQ(freeHead, 0);
    EXPECT_EQ(allRows(*openTable(db)), model);
}

TEST(ParadoxEdit, KeyedRowsGoToTheirKeyAndKeepTheIndexValid) {
    TempFolder folder;
    const auto db = folder / "K.DB";
    ParadoxDriver().create(db, smallTable(1), osFileSystem());
    auto table = openTable(db, OpenMode::ReadWrite);
    std::vector<std::int64_t> keys;
    for (int i = 0; i < 150; ++i) {
        const std::int64_t key = (i * 37) % 151;
        const auto at = table->insertRow(0, makeRow(key, "k"));
        keys.insert(std::upper_bound(keys.begin(), keys.end(), key), key);
        EXPECT_EQ(keys[at], key);
    }
    // Re-keying moves rows, over block borders both ways.
    for (std::int64_t key : {0, 150, 75}) {
        const auto from = static_cast<std::uint32_t>(
            std::lower_bound(keys.begin(), keys.end(), key) - keys.begin());
        const std::int64_t moved = 1000 - key;
        table->lockRow(from);
        const auto at = table->updateRow(from, makeRow(moved, "moved"));
        keys.erase(keys.begin() + from);
        keys.insert(std::upper_bound(keys.begin(), keys.end(), moved), moved);
        EXPECT_EQ(keys[at], moved);
    }
    for (int i = 0; i < 40; ++i) {
        const auto at = static_cast<std::uint32_t>((i * 13) % keys.size());
        table->deleteRow(at);
        keys.erase(keys.begin() + at);
    }
    auto reread = openTable(db);
    ASSERT_EQ(reread->rowCount(), keys.size());
    for (std::uint32_t i = 0; i < keys.size(); ++i) EXPECT_EQ(reread->row(i)[0], num(keys[i]));
    EXPECT_EQ(indexLeafRows(folder / "K.PX"), keys.size());
}

TEST(ParadoxEdit, DuplicateKeysAreRefusedWithNothingWritten) {
    TempFolder folder;
    const auto db = folder / "K.DB";
    ParadoxDriver().create(db, smallTable(1), osFileSystem());
    auto table = openTable(db, OpenMode::ReadWrite);
    for (int key : {10, 20, 30}) table->insertRow(0, makeRow(key, "k", std::string(100, 'b')));
    const Bytes dbBefore = readFile(db);
    const Bytes pxBefore = readFile(folder / "K.PX");
    const Bytes mbBefore = readFile(folder / "K.MB");
    for (int key : {10, 20, 30}) {
        const auto e =
            engineError([&] { table->insertRow(0, makeRow(key, "dup", std::string(900, 'q'))); });
        EXPECT_EQ(e.code(), code::KeyViolation);
        EXPECT_TRUE(names(e, db.string()));
    }
    EXPECT_EQ(engineError([&] { table->updateRow(0, makeRow(30, "dup")); }).code(),
              code::KeyViolation);
    EXPECT_EQ(readFile(db), dbBefore);
    EXPECT_EQ(readFile(folder / "K.PX"), pxBefore);
    EXPECT_EQ(readFile(folder / "K.MB"), mbBefore);
    // The refused update left no lock behind: another user may edit the row.
    EXPECT_NO_THROW(openTable(db, OpenMode::ReadWrite)->lockRow(0));
}

TEST(ParadoxEdit, ChecksRefuseUpdatesAndInsertsNamingTheField) {
    TempFolder folder;
    TableStructure s;
    s.codePage = 1250;
    s.fields = {field("App", FieldKind::Alpha, 10), field("Build", FieldKind::Short),
                field("Note", FieldKind::Memo, 5)};
    s.fields[0].check.required = true;
    s.fields[1].check.minimum = std::int64_t{1};
    s.fields[1].check.maximum = std::int64_t{100};
    ParadoxDriver().create(folder / "C.DB", s, osFileSystem());
    auto table = openTable(folder / "C.DB", OpenMode::ReadWrite);
    table->insertRow(0, {str("Kasa"), num(5), str("n")});
    const Bytes before = readFile(folder / "C.DB");
    struct Case {
        Row row;
        std::uint16_t code;
        const char* field;
    };
    const std::vector<Case> cases = {
        {{Value{}, num(5), str("n")}, code::RequiredFieldMissing, "App"},
        {{str("Kasa"), num(0), str("n")}, code::BelowMinimum, "Build"},
        {{str("Kasa"), num(101), str("n")}, code::AboveMaximum, "Build"},
        {{str("Жук"), num(5), str("n")}, code::NotInCodePage, "App"},
        {{str("Kasa"), num(5), str("Жук")}, code::NotInCodePage, "Note"},
    };
    for (const auto& c : cases) {
        for (bool update : {true, false}) {
            const auto e = engineError([&] {
                if (update)
                    table->updateRow(0, c.row);
                else
                    table->insertRow(0, c.row);
            });
            EXPECT_EQ(e.code(), c.code) << c.field;
            EXPECT_TRUE(names(e, c.field)) << e.what();
        }
    }
    EXPECT_EQ(readFile(folder / "C.DB"), before);
}

TEST(ParadoxEdit, RowsAnotherProgramChangedAreSeenBeforeAChange) {
    TempFolder folder;
    const auto db = folder / "S.DB";
    ParadoxDriver().create(db, smallTable(0), osFileSystem());
    auto mine = openTable(db, OpenMode::ReadWrite);
    auto theirs = openTable(db, OpenMode::ReadWrite);
    for (int i = 0; i < 3; ++i) mine->insertRow(mine->rowCount(), makeRow(i, "mine"));
    theirs->insertRow(3, makeRow(3, "theirs"));
    // Their row, which we never read, is there to change.
    mine->updateRow(3, makeRow(33, "changed"));
    EXPECT_EQ(theirs->lockRow(3)[0], num(33));
    theirs->unlockRow(3);
    // They delete the last row; our delete of it finds it gone.
    theirs->deleteRow(3);
    EXPECT_EQ(mine->rowCount(), 4u);
    const auto e = engineError([&] { mine->deleteRow(3); });
    EXPECT_EQ(e.code(), code::RecordNotFound);
    EXPECT_EQ(e.category(), NotFoundCategory);
    EXPECT_TRUE(names(e, db.string()));
    EXPECT_EQ(engineError([&] { mine->updateRow(3, makeRow(1, "x")); }).code(),
              code::RecordNotFound);
    EXPECT_EQ(mine->rowCount(), 3u);
}

TEST(ParadoxEdit, ReadOnlyTablesRefuseChanges) {
    TempFolder folder;
    const auto db = folder.copy("engine/db/CONTACTS.DB");
    auto table = openTable(db, OpenMode::ReadOnly);
    EXPECT_EQ(engineError([&] { table->lockRow(0); }).code(), code::TableReadOnly);
    EXPECT_EQ(engineError([&] { table->deleteRow(0); }).code(), code::TableReadOnly);
    EXPECT_EQ(engineError([&] { table->insertRow(0, table->row(0)); }).code(), code::TableReadOnly);
}

}  // namespace
}  // namespace errlog::engine::paradox

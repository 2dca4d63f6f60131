// Row locks between users of a table, and a table another program holds exclusively. Two
// opens of one table hold separate operating-system locks, as two processes would.
#include <gtest/gtest.h>

#include <string>

#include "engine/engine_error.h"
#include "engine/paradox/paradox_testing.h"

namespace errlog::engine::paradox {
namespace {

using namespace tabletest;

constexpr std::uint64_t kOpenByte = (std::uint64_t{1} << 40) + 1;

TEST(ParadoxLocks, ASecondUserOfALockedRowIsRefusedUntilItIsReleased) {
    for (const char* name : {"engine/db/CONTACTS.DB", "engine/db/AREACODE.DB"}) {
        TempFolder folder;
        const auto db = folder.copy(name);
        if (std::string(name).find("AREA") != std::string::npos)
            folder.copy("engine/db/AREACODE.PX");
        auto mine = openTable(db, OpenMode::ReadWrite);
        auto theirs = openTable(db, OpenMode::ReadWrite);
        const Row row = mine->lockRow(5);
        const auto e = engineError([&] { theirs->lockRow(5); });
        EXPECT_EQ(e.code(), code::RecordLocked) << name;
        EXPECT_TRUE(names(e, db.string())) << e.what();
        EXPECT_EQ(engineError([&] { theirs->updateRow(5, row); }).code(), code::RecordLocked);
        EXPECT_EQ(engineError([&] { theirs->deleteRow(5); }).code(), code::RecordLocked);
        // Another row is free meanwhile.
        EXPECT_NO_THROW(theirs->lockRow(6));
        theirs->unlockRow(6);
        // Cancel releases the lock; so does a save, and so does closing the table.
        mine->unlockRow(5);
        EXPECT_NO_THROW(theirs->lockRow(5));
        theirs->unlockRow(5);
        mine->lockRow(5);
        mine->updateRow(5, row);
        EXPECT_NO_THROW(theirs->lockRow(5));
        theirs->unlockRow(5);
        mine->lockRow(7);
        mine.reset();
        EXPECT_NO_THROW(theirs->lockRow(7));
    }
}

TEST(ParadoxLocks, ALockedRowIsReadAgainFromTheFile) {
    TempFolder folder;
    const auto db = folder.copy("engine/db/CONTACTS.DB");
    auto mine = openTable(db, OpenMode::ReadWrite);
    auto theirs = openTable(db, OpenMode::ReadWrite);
    Row row = mine->row(3);  // now cached
    row[0] = std::string("Fresh");
    theirs->lockRow(3);
    theirs->updateRow(3, row);
    EXPECT_EQ(mine->lockRow(3), row);
}

TEST(ParadoxLocks, ATableAnotherProgramHoldsExclusivelyIsRefused) {
    TempFolder folder;
    const auto db = folder.copy("engine/db/CONTACTS.DB");
    {
        auto other = osFileSystem().open(db, FileAccess::ReadWrite);
        ASSERT_TRUE(other->tryLock(kOpenByte, 1, true));
        for (auto mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
            const auto e = engineError([&] { openTable(db, mode); });
            EXPECT_EQ(e.code(), code::TableInUse);
            EXPECT_TRUE(names(e, db.string())) << e.what();
        }
    }
    // Our opens are shared: they never shut the other program out of reading.
    auto table = openTable(db, OpenMode::ReadWrite);
    auto other = osFileSystem().open(db, FileAccess::ReadWrite);
    EXPECT_FALSE(other->tryLock(kOpenByte, 1, true));
    EXPECT_TRUE(other->tryLock(kOpenByte, 1, false));
}

}  // namespace
}  // namespace errlog::engine::paradox

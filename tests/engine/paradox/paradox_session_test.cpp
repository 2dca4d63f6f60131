// The session loads the driver library from beside the executable and opens Paradox tables
// through it; a folder without the library fails to start, every time.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/engine_error.h"
#include "engine/paradox/paradox_testing.h"
#include "engine/session.h"

namespace errlog::engine::paradox {
namespace {

using namespace tabletest;

TEST(ParadoxSession, OpensAFixtureThroughTheDriverLibrary) {
    Session session;
    EXPECT_FALSE(session.started());
    session.registerPassword("123");
    auto table = session.openTable(fixture("engine/encrypt/encrypted.db").string(), "PARADOX",
                                   OpenMode::ReadOnly);
    EXPECT_TRUE(session.started());
    EXPECT_EQ(table->info().driverType, "PARADOX");
    ASSERT_EQ(table->rowCount(), 4u);
    EXPECT_EQ(table->row(3), (Row{num(4), str("Last one")}));

    // A name without extension names the .DB; the table file is write-protected, so a
    // read-write open is refused as read-only and the read-only one works.
    auto name = fixture("pxlib/ERRLOG.DB");
    name.replace_extension();
    const auto e =
        engineError([&] { session.openTable(name.string(), "PARADOX", OpenMode::ReadWrite); });
    EXPECT_EQ(e.code(), code::TableReadOnly);
    auto log = session.openTable(name.string(), "PARADOX", OpenMode::ReadOnly);
    EXPECT_EQ(log->rowCount(), 5u);
}

TEST(ParadoxSession, CreatesAndAppendsThroughTheDriverLibrary) {
    TempFolder folder;
    Session session;
    TableStructure s;
    s.fields = {field("Id", FieldKind::AutoIncrement), field("Text", FieldKind::Alpha, 10)};
    session.createTable((folder / "NEW").string(), "PARADOX", s);
    EXPECT_TRUE(std::filesystem::exists(folder / "NEW.DB"));
    auto table = session.openTable((folder / "NEW").string(), "PARADOX", OpenMode::ReadWrite);
    table->append({Value{}, str("first")});
    EXPECT_EQ(table->row(0), (Row{num(1), str("first")}));
}

TEST(ParadoxSession, MissingDriverLibraryFailsEveryTimeAndStaysUnstarted) {
    TempFolder empty;
    Session session(empty.path());
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto e = engineError([&] {
            session.openTable(fixture("engine/db/CONTACTS.DB").string(), "PARADOX",
                              OpenMode::ReadOnly);
        });
        EXPECT_EQ(e.code(), 0x2108);
        EXPECT_TRUE(names(e, (empty.path() / kDriverLibraryName).string())) << e.what();
        EXPECT_FALSE(session.started());
    }
}

}  // namespace
}  // namespace errlog::engine::paradox

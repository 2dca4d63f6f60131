#include <gtest/gtest.h>

#include "engine/byte_order.h"
#include "engine/dbase/dbase_testing.h"
#include "engine/engine_error.h"
#include "engine/support/row_walk.h"

namespace errlog::engine::dbase::tabletest {
namespace {

using engine::test::rowsByIndex;
using engine::test::walkBackward;
using engine::test::walkForward;

constexpr std::uint32_t kRecords = 200;

// A table of kRecords rows numbered by BuildNo, with memos.
std::filesystem::path makeTable(const TempFolder& folder) {
    TableStructure s;
    s.fields = {field("AppName", FieldKind::Alpha, 20), field("BuildNo", FieldKind::Long),
                field("SenderProp", FieldKind::Memo)};
    s.level = 4;
    const auto path = folder / "WALK.DBF";
    DbaseDriver().create(path, s, osFileSystem());
    std::vector<Row> rows;
    for (std::uint32_t i = 0; i < kRecords; ++i)
        rows.push_back({text("App"), whole(i), text(("Left=" + std::to_string(i)).c_str())});
    openDbase(path, OpenMode::ReadWrite)->appendRows(rows);
    return path;
}

// Sets the deletion flags of records as another program would, without our engine.
void markDeleted(const std::filesystem::path& path, const std::vector<std::uint32_t>& records) {
    auto bytes = readFile(path);
    const std::uint16_t headerSize = getU16(bytes, 8);
    const std::uint16_t recordSize = getU16(bytes, 10);
    for (const auto record : records) bytes[headerSize + std::size_t{record} * recordSize] = '*';
    writeFile(path, bytes);
}

std::vector<std::int64_t> builds(const std::vector<Row>& rows) {
    std::vector<std::int64_t> out;
    for (const auto& row : rows) out.push_back(std::get<std::int64_t>(row[1]));
    return out;
}

TEST(DbaseWalk, WalksLiveRowsBothWaysPastRunsOfDeletedOnes) {
    TempFolder folder;
    const auto path = makeTable(folder);
    // The first and last records, and a run longer than a step of the walk reads at once.
    std::vector<std::uint32_t> deleted{0, kRecords - 1};
    for (std::uint32_t r = 10; r < 160; ++r) deleted.push_back(r);
    markDeleted(path, deleted);

    auto table = openDbase(path);
    EXPECT_FALSE(table->numbersRows());
    EXPECT_EQ(table->firstPlace(), 1u);
    EXPECT_EQ(table->lastPlace(), kRecords - 2);
    EXPECT_EQ(table->placeAfter(9), 160u);
    EXPECT_EQ(table->placeBefore(160), 9u);
    EXPECT_EQ(table->placeBefore(1), std::nullopt);
    EXPECT_EQ(table->placeAfter(kRecords - 2), std::nullopt);
    // A place whose row is gone stands for the next live row, else the last.
    EXPECT_EQ(table->nearestPlace(50), 160u);
    EXPECT_EQ(table->nearestPlace(kRecords - 1), kRecords - 2);
    EXPECT_EQ(engineError([&] { table->rowAt(50); }).category(), NotFoundCategory);

    const auto byIndex = rowsByIndex(*table);
    ASSERT_EQ(byIndex.size(), kRecords - deleted.size());
    EXPECT_EQ(builds(walkForward(*table)), builds(byIndex));
    EXPECT_EQ(walkBackward(*table), byIndex);
}

TEST(DbaseWalk, EmptyAndAllDeletedTablesHaveNoPlaces) {
    TempFolder folder;
    const auto path = makeTable(folder);
    std::vector<std::uint32_t> all;
    for (std::uint32_t r = 0; r < kRecords; ++r) all.push_back(r);
    markDeleted(path, all);
    auto table = openDbase(path);
    EXPECT_EQ(table->firstPlace(), std::nullopt);
    EXPECT_EQ(table->lastPlace(), std::nullopt);
    EXPECT_EQ(table->nearestPlace(3), std::nullopt);
}

TEST(DbaseWalk, ChangesByPlaceKeepEveryOtherRowWhereItIs) {
    TempFolder folder;
    const auto path = makeTable(folder);
    auto table = openDbase(path, OpenMode::ReadWrite);

    Row row = table->lockRowAt(5);
    row[0] = text("Changed");
    EXPECT_EQ(table->updateRowAt(5, row), 5u);
    EXPECT_EQ(table->rowAt(5), row);

    // Inserted before the first row, the new row is the record after the last.
    const Row added{text("Added"), whole(1000), {}};
    EXPECT_EQ(table->insertRowAt(0, added), kRecords);
    EXPECT_EQ(table->lastPlace(), kRecords);
    EXPECT_EQ(table->rowAt(kRecords), added);

    table->deleteRowAt(6);
    EXPECT_EQ(table->placeAfter(5), 7u);
    EXPECT_EQ(engineError([&] { table->deleteRowAt(6); }).category(), NotFoundCategory);

    // Another program deletes a row: the walk steps over it, and no index shifts a place.
    auto other = openDbase(path, OpenMode::ReadWrite);
    other->deleteRowAt(7);
    EXPECT_EQ(table->placeAfter(5), 8u);
    EXPECT_EQ(std::get<std::int64_t>(table->rowAt(8)[1]), 8);
    EXPECT_EQ(walkForward(*table), rowsByIndex(*table));
}

TEST(DbaseWalk, ARowLockedByPlaceIsRefusedToAnotherOpener) {
    TempFolder folder;
    const auto path = makeTable(folder);
    auto table = openDbase(path, OpenMode::ReadWrite);
    auto other = openDbase(path, OpenMode::ReadWrite);
    table->lockRowAt(3);
    EXPECT_EQ(engineError([&] { other->lockRowAt(3); }).code(), code::RecordLocked);
    other->lockRowAt(4);  // a row lock holds its row alone
    table->unlockRowAt(3);
    other->lockRowAt(3);
}

}  // namespace
}  // namespace errlog::engine::dbase::tabletest

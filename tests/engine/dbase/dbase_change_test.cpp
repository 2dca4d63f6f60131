#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "engine/dbase/dbase_testing.h"
#include "engine/engine_error.h"
#include "engine/support/fault_file_system.h"

namespace errlog::engine::dbase::tabletest {
namespace {

TableStructure logStructure() {
    TableStructure s;
    s.fields = {field("AppName", FieldKind::Alpha, 20), field("BuildNo", FieldKind::Long),
                field("SenderProp", FieldKind::Memo)};
    s.codePage = 1250;
    s.level = 4;
    return s;
}

std::vector<Row> startRows() {
    return {{text("Blagajna"), whole(1), text("Left=1")},
            {text("Nabava"), whole(2), {}},
            {text("Plače"), whole(3), text(std::string(900, 'p').c_str())}};
}

std::filesystem::path makeTable(const TempFolder& folder) {
    const auto path = folder / "LOG.DBF";
    DbaseDriver().create(path, logStructure(), osFileSystem());
    openDbase(path, OpenMode::ReadWrite)->appendRows(startRows());
    return path;
}

TEST(DbaseChange, UpdateInPlaceInsertAtTheEndDeleteByTheFlagAlone) {
    TempFolder folder;
    const auto path = makeTable(folder);
    const auto dbt = folder / "LOG.DBT";
    auto table = openDbase(path, OpenMode::ReadWrite);

    // An update whose memo is unchanged writes no memo block.
    const auto memoBefore = readFile(dbt);
    Row row = table->lockRow(0);
    row[1] = whole(10);
    EXPECT_EQ(table->updateRow(0, row), 0u);
    EXPECT_EQ(readFile(dbt), memoBefore);
    row[2] = text("Left=2");
    table->updateRow(0, row);
    EXPECT_GT(readFile(dbt).size(), memoBefore.size());

    // Inserted before the first row, the new row stands after the last one.
    EXPECT_EQ(table->insertRow(0, {text("Skladišče"), whole(4), {}}), 3u);

    const auto before = readFile(path);
    table->deleteRow(1);
    const auto after = readFile(path);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < before.size(); ++i) differing += before[i] != after[i];
    EXPECT_LE(differing, 3u) << "the flag and the header's date only";
    EXPECT_EQ(after[4], 4) << "the record count stays";

    auto again = openDbase(path);
    EXPECT_EQ(allRows(*again),
              (std::vector<Row>{{text("Blagajna"), whole(10), text("Left=2")},
                                {text("Plače"), whole(3), text(std::string(900, 'p').c_str())},
                                {text("Skladišče"), whole(4), {}}}));
}

TEST(DbaseChange, ALockedRowIsRefusedToAnotherProcess) {
    TempFolder folder;
    const auto path = makeTable(folder);
    auto table = openDbase(path, OpenMode::ReadWrite);
    table->lockRow(1);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 3;
        try {
            auto other = openDbase(path, OpenMode::ReadWrite);
            other->lockRow(1);
            status = 1;
        } catch (const EngineError& e) {
            status = e.code() == code::RecordLocked ? 0 : 2;
        }
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A write or sync that fails at any point of a change, followed by a power loss, leaves a
// table that opens and holds the rows from before or after the change.
TEST(DbaseChange, AFailureAtAnyWriteOrSyncLeavesTheRowsOfBeforeOrAfter) {
    TempFolder base;
    const auto path = makeTable(base);
    const std::vector<Row> start = startRows();
    struct Change {
        const char* name;
        std::function<void(Table&)> apply;
        std::vector<Row> after;
    };
    const Row added{text("Nova"), whole(9), text("Top=9")};
    Row updated = start[2];
    updated[2] = text("Width=3");
    const Change changes[] = {
        {"append", [&](Table& t) { t.append(added); }, {start[0], start[1], start[2], added}},
        {"update",
         [&](Table& t) {
             t.lockRow(2);
             t.updateRow(2, updated);
         },
         {start[0], start[1], updated}},
        {"delete", [](Table& t) { t.deleteRow(0); }, {start[1], start[2]}},
    };
    for (const auto& change : changes) {
        for (std::uint64_t failAt = 1;; ++failAt) {
            SCOPED_TRACE(std::string(change.name) + " failing at " + std::to_string(failAt));
            TempFolder copy;
            for (const char* name : {"LOG.DBF", "LOG.DBT"})
                std::filesystem::copy_file(base / name, copy / name);
            errlog::testing::FaultFileSystem faulty;
            faulty.failAt(failAt);
            bool finished = false;
            try {
                auto table = openDbase(copy / "LOG.DBF", OpenMode::ReadWrite, 0, faulty);
                change.apply(*table);
                finished = true;
            } catch (const EngineError&) {
            }
            faulty.powerLoss();
            auto table = openDbase(copy / "LOG.DBF", OpenMode::ReadWrite);
            const auto rows = allRows(*table);
            if (finished)
                EXPECT_EQ(rows, change.after);
            else
                EXPECT_TRUE(rows == start || rows == change.after);
            table->append(added);  // it takes changes again
            if (finished || HasFailure()) break;
            ASSERT_LT(failAt, 100u);
        }
    }
}

}  // namespace
}  // namespace errlog::engine::dbase::tabletest

// Random changes checked against rows in memory, and changes cut short: a failed write or
// sync followed by a power loss, and a writer process killed at random moments. Each time
// the table must open with every row as it was before or after the change in progress.
//
// The slow tier (many more operations and kills) runs with ERRLOG_SLOW_TESTS=1 in the
// environment, e.g. ERRLOG_SLOW_TESTS=1 build/bin/engine_tests --gtest_filter='ParadoxDurab*'
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_error.h"
#include "engine/paradox/edit_model.h"
#include "engine/paradox/paradox_testing.h"
#include "engine/paradox/primary_index.h"
#include "engine/support/fault_file_system.h"
#include "engine/support/forwarding_file_system.h"

namespace errlog::engine::paradox {
namespace {

using namespace tabletest;
using namespace edittest;

// Autoincrement-free rows compare as they were written.
void expectRows(Table& table, const Model& model, const std::string& where) {
    ASSERT_EQ(table.rowCount(), model.rows.size()) << where;
    for (std::uint32_t i = 0; i < model.rows.size(); ++i)
        ASSERT_EQ(table.row(i), model.rows[i]) << where << " row " << i;
}

std::filesystem::path makeTable(const TempFolder& folder, bool keyed) {
    const auto db = folder / "MODEL.DB";
    ParadoxDriver().create(db, modelStructure(keyed), osFileSystem());
    return db;
}

void copyFolder(const std::filesystem::path& from, const std::filesystem::path& to) {
    for (const auto& entry : std::filesystem::directory_iterator(from))
        std::filesystem::copy_file(entry.path(), to / entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
}

// The rows the .PX of the model table counts; none when it is missing.
std::size_t indexedRows(const std::filesystem::path& px) {
    if (!std::filesystem::exists(px)) return 0;
    KeyLayout layout;
    layout.descriptors = {{0x04, 4}};  // Long
    layout.keyWidth = 4;
    layout.fileVersion = 12;
    auto file = osFileSystem().open(px, FileAccess::Read);
    std::size_t rows = 0;
    for (const auto& leaf : readPrimaryIndex(*file, layout)) rows += leaf.records;
    return rows;
}

class ParadoxDurability : public ::testing::TestWithParam<bool> {};

TEST_P(ParadoxDurability, RandomChangesMatchTheModelAfterEveryStep) {
    const bool keyed = GetParam();
    TempFolder folder;
    const auto db = makeTable(folder, keyed);
    NoSyncFileSystem fs;
    auto table = openTable(db, OpenMode::ReadWrite, {}, fs);
    Model model{keyed, {}};
    std::mt19937 rng(keyed ? 17 : 29);
    const int ops = slowTier() ? 50'000 : 1'500;
    for (int step = 0; step < ops; ++step) {
        const Op op = nextOp(rng, model);
        const bool accepted = applyToModel(model, op);
        ASSERT_EQ(applyToTable(*table, op), accepted) << step;
        expectRows(*table, model, "step " + std::to_string(step));
        if (HasFatalFailure()) return;
    }
    expectRows(*openTable(db), model, "reopened");
}

TEST_P(ParadoxDurability, AFailedWriteAndAPowerLossLeaveTheOldOrTheNewRows) {
    const bool keyed = GetParam();
    TempFolder base;
    const auto db = makeTable(base, keyed);
    Model model{keyed, {}};
    std::mt19937 rng(5);
    {
        auto table = openTable(db, OpenMode::ReadWrite);
        // Enough rows for several blocks; the row count steers the ops towards inserts.
        while (model.rows.size() < 40) {
            Op op;
            op.kind = OpKind::Insert;
            op.row = randomRow(rng);
            op.index = static_cast<std::uint32_t>(rng() % (model.rows.size() + 1));
            if (applyToModel(model, op)) applyToTable(*table, op);
        }
    }
    // One change of each kind: an insert that splits a block, updates of a memo and of a
    // key, and a delete.
    std::vector<Op> ops;
    for (int i = 0; i < 4; ++i) {
        Op op;
        op.row = {std::int64_t{1000 + i}, std::string("new"),
                  std::string(700 + 2500 * (i % 2), 'q'), std::int64_t{1}};
        op.index = static_cast<std::uint32_t>(i * 9);
        ops.push_back(op);
    }
    ops[0].kind = OpKind::Insert;
    ops[1].kind = OpKind::Update;
    ops[1].row[0] = model.rows[ops[1].index][0];  // same key, memo changes
    ops[2].kind = OpKind::Update;                 // the key changes: the row moves
    ops[3].kind = OpKind::Delete;

    for (const Op& op : ops) {
        Model after = model;
        ASSERT_TRUE(applyToModel(after, op));
        for (std::uint64_t failAt = 1;; ++failAt) {
            TempFolder copy;
            copyFolder(base.path(), copy.path());
            errlog::testing::FaultFileSystem faulty;
            faulty.failAt(failAt);
            bool finished = false;
            try {
                auto table = openTable(copy / "MODEL.DB", OpenMode::ReadWrite, {}, faulty);
                applyToTable(*table, op);
                finished = true;
            } catch (const EngineError&) {
            }
            faulty.powerLoss();
            const std::string where = "op " + std::to_string(static_cast<int>(op.kind)) +
                                      " failing at " + std::to_string(failAt);
            auto table = openTable(copy / "MODEL.DB", OpenMode::ReadWrite);
            if (table->rowCount() == model.rows.size() &&
                table->row(op.index) == model.rows[op.index])
                expectRows(*table, model, where);
            else
                expectRows(*table, after, where);
            if (finished) expectRows(*table, after, where);
            // It takes changes again.
            table->insertRow(0, {std::int64_t{5000}, std::string("later"), Value{}, Value{}});
            if (HasFatalFailure() || finished) break;
            ASSERT_LT(failAt, 400u);
        }
        model = after;
        auto table = openTable(db, OpenMode::ReadWrite);
        applyToTable(*table, op);
    }
}

// A writer in a child process, killed at random: every change it made is whole or absent.
TEST_P(ParadoxDurability, AWriterKilledAtRandomMomentsLeavesWholeRows) {
    const bool keyed = GetParam();
    TempFolder folder;
    const auto db = makeTable(folder, keyed);
    const int kills = slowTier() ? 120 : 10;  // per table kind: 240 or 20 in all
    std::mt19937 timing(keyed ? 3 : 4);
    int changesMade = 0;
    for (int round = 0; round < kills; ++round) {
        Model start{keyed, allRows(*openTable(db, OpenMode::ReadWrite))};
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const auto seed = static_cast<unsigned>(round * 7919 + (keyed ? 1 : 0));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(progress[0]);
            try {
                auto table = openTable(db, OpenMode::ReadWrite);
                Model model = start;
                std::mt19937 rng(seed);
                for (;;) {
                    const Op op = nextOp(rng, model, 60);
                    applyToModel(model, op);
                    applyToTable(*table, op);
                    const char done = 1;
                    if (::write(progress[1], &done, 1) != 1) ::_exit(3);
                }
            } catch (...) {
                ::_exit(2);
            }
        }
        ::close(progress[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(20'000 + timing() % 150'000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
        int done = 0;
        char byte = 0;
        while (::read(progress[0], &byte, 1) == 1) ++done;
        ::close(progress[0]);
        changesMade += done;

        // The table as of the last finished change, and as of the one under way.
        Model before = start;
        std::mt19937 rng(seed);
        Op pending;
        for (int i = 0; i <= done; ++i) {
            pending = nextOp(rng, before, 60);
            if (i < done) applyToModel(before, pending);
        }
        Model after = before;
        applyToModel(after, pending);
        auto table = openTable(db, OpenMode::ReadWrite);
        const auto rows = allRows(*table);
        EXPECT_TRUE(rows == before.rows || rows == after.rows)
            << "round " << round << " after " << done << " changes";
        // The open left the family whole for other programs: no journal, and a keyed
        // table's .PX in step with its rows.
        EXPECT_FALSE(std::filesystem::exists(folder / "MODEL.JNL")) << "round " << round;
        if (keyed) {
            EXPECT_EQ(indexedRows(folder / "MODEL.PX"), rows.size()) << "round " << round;
        }
        if (HasFailure()) return;
    }
    EXPECT_GT(changesMade, 0);  // the writer got somewhere between the kills
}

INSTANTIATE_TEST_SUITE_P(Tables, ParadoxDurability, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Keyed" : "Unkeyed"; });

}  // namespace
}  // namespace errlog::engine::paradox

// Random changes checked against rows in memory, and changes cut short: a failed write or
// sync followed by a power loss, and a writer process killed at random moments. Each time
// the table must open with every row as it was before or after the change in progress.
// The same changes run over Paradox tables, unkeyed and keyed, and over dBASE IV tables,
// which python3-dbfread must read alike after every kill.
//
// The slow tier (many more operations and kills) runs with ERRLOG_SLOW_TESTS=1 in the
// environment, e.g. ERRLOG_SLOW_TESTS=1 build/bin/engine_tests --gtest_filter='*Durability*'
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/dbase/dbase_driver.h"
#include "engine/engine_error.h"
#include "engine/paradox/edit_model.h"
#include "engine/paradox/paradox_testing.h"
#include "engine/paradox/primary_index.h"
#include "engine/support/fault_file_system.h"
#include "engine/support/forwarding_file_system.h"

namespace errlog::engine {
namespace {

using namespace paradox::tabletest;
using namespace paradox::edittest;
using paradox::KeyLayout;
using paradox::ParadoxDriver;
using paradox::readPrimaryIndex;

// The kind of table the changes run over.
struct TableKind {
    const char* name;
    bool dbase = false;
    bool keyed = false;

    std::filesystem::path table(const std::filesystem::path& folder) const {
        return folder / (dbase ? "MODEL.DBF" : "MODEL.DB");
    }
    std::filesystem::path journal(const std::filesystem::path& folder) const {
        return folder / (dbase ? "MODEL.DBF.JNL" : "MODEL.JNL");
    }
    Model emptyModel() const { return Model{keyed, {}, dbase}; }
    std::unique_ptr<Table> open(const std::filesystem::path& path,
                                OpenMode mode = OpenMode::ReadOnly,
                                FileSystem& fs = osFileSystem()) const {
        if (!dbase) return openTable(path, mode, {}, fs);
        OpenRequest request;
        request.dataFile = path;
        request.mode = mode;
        request.fileSystem = &fs;
        return dbase::DbaseDriver().open(request);
    }
};

// Autoincrement-free rows compare as they were written.
void expectRows(Table& table, const Model& model, const std::string& where) {
    ASSERT_EQ(table.rowCount(), model.rows.size()) << where;
    for (std::uint32_t i = 0; i < model.rows.size(); ++i)
        ASSERT_EQ(table.row(i), model.rows[i]) << where << " row " << i;
}

std::filesystem::path makeTable(const TempFolder& folder, const TableKind& kind) {
    const auto path = kind.table(folder.path());
    if (kind.dbase) {
        TableStructure s = modelStructure(false);
        s.level = 4;  // what python3-dbfread reads, memos included
        dbase::DbaseDriver().create(path, s, osFileSystem());
    } else {
        ParadoxDriver().create(path, modelStructure(kind.keyed), osFileSystem());
    }
    return path;
}

// The model's rows as JSON, as errlog dump writes them, for the readback script.
std::string asJson(const std::vector<Row>& rows) {
    static const char* const names[] = {"Key", "Text", "Note", "Count"};
    std::ostringstream json;
    json << "[";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        json << (r ? ",\n{" : "{");
        for (std::size_t f = 0; f < rows[r].size(); ++f) {
            json << (f ? ", \"" : "\"") << names[f] << "\": ";
            if (const auto* n = std::get_if<std::int64_t>(&rows[r][f]))
                json << *n;
            else if (const auto* t = std::get_if<std::string>(&rows[r][f]))
                json << '"' << *t << '"';  // letters and digits only
            else
                json << "null";
        }
        json << "}";
    }
    json << "]\n";
    return json.str();
}

// What python3-dbfread made of the table beside the rows expected; empty when alike.
std::string dbfreadDisagrees(const std::filesystem::path& table, const std::vector<Row>& rows) {
    const auto folder = table.parent_path();
    std::ofstream(folder / "expected.json") << asJson(rows);
    const std::string said = (folder / "readback.txt").string();
    const std::string command = "/usr/bin/python3 " ERRLOG_DBASE_READBACK " '" + table.string() +
                                "' '" + (folder / "expected.json").string() + "' > '" + said +
                                "' 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(said);
    std::stringstream text;
    text << in.rdbuf();
    return status == 0 ? std::string() : text.str() + " (status " + std::to_string(status) + ")";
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

class Durability : public ::testing::TestWithParam<TableKind> {};

TEST_P(Durability, RandomChangesMatchTheModelAfterEveryStep) {
    const TableKind& kind = GetParam();
    TempFolder folder;
    const auto db = makeTable(folder, kind);
    NoSyncFileSystem fs;
    auto table = kind.open(db, OpenMode::ReadWrite, fs);
    Model model = kind.emptyModel();
    std::mt19937 rng(kind.keyed ? 17 : 29);
    const int ops = slowTier() ? 50'000 : 1'500;
    for (int step = 0; step < ops; ++step) {
        const Op op = nextOp(rng, model);
        const bool accepted = applyToModel(model, op);
        ASSERT_EQ(applyToTable(*table, op), accepted) << step;
        expectRows(*table, model, "step " + std::to_string(step));
        if (HasFatalFailure()) return;
    }
    expectRows(*kind.open(db), model, "reopened");
}

TEST_P(Durability, AFailedWriteAndAPowerLossLeaveTheOldOrTheNewRows) {
    const TableKind& kind = GetParam();
    TempFolder base;
    const auto db = makeTable(base, kind);
    Model model = kind.emptyModel();
    std::mt19937 rng(5);
    {
        auto table = kind.open(db, OpenMode::ReadWrite);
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
                auto table = kind.open(kind.table(copy.path()), OpenMode::ReadWrite, faulty);
                applyToTable(*table, op);
                finished = true;
            } catch (const EngineError&) {
            }
            faulty.powerLoss();
            const std::string where = "op " + std::to_string(static_cast<int>(op.kind)) +
                                      " failing at " + std::to_string(failAt);
            auto table = kind.open(kind.table(copy.path()), OpenMode::ReadWrite);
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
        auto table = kind.open(db, OpenMode::ReadWrite);
        applyToTable(*table, op);
    }
}

// A writer in a child process, killed at random: every change it made is whole or absent.
TEST_P(Durability, AWriterKilledAtRandomMomentsLeavesWholeRows) {
    const TableKind& kind = GetParam();
    const bool keyed = kind.keyed;
    TempFolder folder;
    const auto db = makeTable(folder, kind);
    const int kills = slowTier() ? 120 : 10;  // per table kind: 360 or 30 in all
    std::mt19937 timing(keyed ? 3 : kind.dbase ? 5 : 4);
    int changesMade = 0;
    for (int round = 0; round < kills; ++round) {
        Model start = kind.emptyModel();
        start.rows = allRows(*kind.open(db, OpenMode::ReadWrite));
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const auto seed =
            static_cast<unsigned>(round * 7919 + (keyed ? 1 : 0) + (kind.dbase ? 2 : 0));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(progress[0]);
            try {
                auto table = kind.open(db, OpenMode::ReadWrite);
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
        auto table = kind.open(db, OpenMode::ReadWrite);
        const auto rows = allRows(*table);
        EXPECT_TRUE(rows == before.rows || rows == after.rows)
            << "round " << round << " after " << done << " changes";
        // The open left the family whole for other programs: no journal, and a keyed
        // table's .PX in step with its rows.
        EXPECT_FALSE(std::filesystem::exists(kind.journal(folder.path()))) << "round " << round;
        if (keyed) {
            EXPECT_EQ(indexedRows(folder / "MODEL.PX"), rows.size()) << "round " << round;
        }
        if (kind.dbase) {
            EXPECT_EQ(dbfreadDisagrees(db, rows), "") << "round " << round;
        }
        if (HasFailure()) return;
    }
    EXPECT_GT(changesMade, 0);  // the writer got somewhere between the kills
}

INSTANTIATE_TEST_SUITE_P(Tables, Durability,
                         ::testing::Values(TableKind{"ParadoxUnkeyed", false, false},
                                           TableKind{"ParadoxKeyed", false, true},
                                           TableKind{"DbaseFour", true, false}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace errlog::engine

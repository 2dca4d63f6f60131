#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "engine/session.h"

using namespace errlog::cli::test;
namespace engine = errlog::engine;

namespace {

// A sample log of three rows in its own folder.
class WriteCommands : public ::testing::Test {
protected:
    void SetUp() override {
        table_ = (folder_ / "LOG.DB").string();
        ASSERT_EQ(runCli({"sample", table_, "--rows", "3"}).exitCode, 0);
    }
    std::vector<engine::Row> rows() {
        engine::Session session;
        auto table = session.openTable(table_, "PARADOX", engine::OpenMode::ReadOnly);
        std::vector<engine::Row> out;
        for (std::uint32_t i = 0; i < table->rowCount(); ++i) out.push_back(table->row(i));
        return out;
    }
    std::string files() { return readFile(table_) + readFile(folder_ / "LOG.MB"); }

    TempFolder folder_;
    std::string table_;
};

TEST_F(WriteCommands, AppendSetAndDeleteChangeTheTable) {
    const auto before = rows();
    auto r = runCli({"append", table_, "AppName=Skripta", "cas=2024-05-01T10:00:00", "TickCount=5",
                     "Error=Disk full", "SenderProp=line 1\r\nline 2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto now = rows();
    ASSERT_EQ(now.size(), 4u);
    EXPECT_EQ(now[3][0], engine::Value(std::string("Skripta")));
    EXPECT_EQ(now[3][8], engine::Value(std::string("Exception")));  // the field's default
    EXPECT_EQ(now[3][11], engine::Value(std::string("line 1\r\nline 2")));

    r = runCli({"set", table_, "2", "Error=Changed", "BuildNo="});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    now = rows();
    auto expected = before[1];
    expected[10] = std::string("Changed");
    expected[9] = engine::Value{};
    EXPECT_EQ(now[1], expected);

    r = runCli({"delete", table_, "3", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    now = rows();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0], expected);
    EXPECT_EQ(now[1][0], engine::Value(std::string("Skripta")));
}

TEST_F(WriteCommands, RefusalsExitWithOneAndLeaveTheTableAsItWas) {
    const std::string before = files();
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"append", table_, "Nope=1"}, "Nope"},
        {{"append", table_, "AppName=x", "Cas=2024-02-30T10:00:00"}, "Cas"},
        {{"append", table_, "AppName=x", "TickCount=many"}, "TickCount"},
        {{"append", table_, "Cas=2024-02-03T10:00:00"}, "AppName"},  // required
        {{"set", table_, "1", "BuildNo=0"}, "BuildNo"},              // below the minimum
        {{"set", table_, "1", "Error=Жук"}, "Error"},                // not in code page 1250
        {{"set", table_, "4", "Error=x"}, "not found"},
        {{"delete", table_, "2", "4"}, "not found"},
    };
    for (const auto& c : cases) {
        const auto r = runCli(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(files(), before);
    EXPECT_EQ(runCli({"set", table_, "1"}).exitCode, 2);
    EXPECT_EQ(runCli({"append", table_, "AppName"}).exitCode, 2);
}

// Four programs logging at once, each append its own errlog process: every one waits its
// turn, and every row lands once, in the order its program wrote them.
TEST_F(WriteCommands, AppendsOfFourProgramsAtOnceAllLand) {
    const char* slow = std::getenv("ERRLOG_SLOW_TESTS");
    const int perWriter = slow && *slow && std::string(slow) != "0" ? 500 : 25;
    constexpr int kWriters = 4;
    std::vector<TempFolder> outputs(kWriters);
    for (int i = 0; i < perWriter; ++i) {
        std::vector<pid_t> running;
        for (int w = 0; w < kWriters; ++w)
            running.push_back(
                startCli({"append", table_, "AppName=w" + std::to_string(w),
                          "cas=2024-05-01T10:00:00", "TickCount=" + std::to_string(i)},
                         outputs[static_cast<std::size_t>(w)].path()));
        for (int w = 0; w < kWriters; ++w)
            ASSERT_EQ(waitCli(running[static_cast<std::size_t>(w)]), 0)
                << readFile(outputs[static_cast<std::size_t>(w)] / "stderr");
    }
    const auto now = rows();
    ASSERT_EQ(now.size(), 3u + kWriters * perWriter);
    std::map<std::string, std::int64_t> lastTick;
    for (std::size_t r = 3; r < now.size(); ++r) {
        const auto& writer = std::get<std::string>(now[r][0]);
        const auto tick = std::get<std::int64_t>(now[r][2]);
        const auto last = lastTick.try_emplace(writer, -1).first;
        EXPECT_EQ(tick, last->second + 1) << writer << " at row " << r + 1;
        last->second = tick;
    }
    EXPECT_EQ(lastTick.size(), static_cast<std::size_t>(kWriters));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "LOG.JNL"));
}

// A dump holds writers off for as long as it reads; a writer gives up after its --wait.
TEST_F(WriteCommands, AWriterGivesUpAfterItsWait) {
    engine::Session session;
    auto reader = session.openTable(table_, "PARADOX", engine::OpenMode::ReadOnly);
    const engine::TableSnapshot still(*reader);
    const auto started = std::chrono::steady_clock::now();
    const auto r =
        runCli({"append", table_, "AppName=x", "Cas=2024-05-01T10:00:00", "--wait", "1"});
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Table is in use by another program."), std::string::npos) << r.err;
    EXPECT_EQ(runCli({"append", table_, "AppName=x", "--wait", "soon"}).exitCode, 2);
}

}  // namespace

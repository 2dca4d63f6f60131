#include <gtest/gtest.h>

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

}  // namespace

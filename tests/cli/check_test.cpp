#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "engine/session.h"

using namespace errlog::cli::test;
namespace engine = errlog::engine;

namespace {

// A sample log of 60 rows (three blocks) in its own folder.
class CheckCommands : public ::testing::Test {
protected:
    void SetUp() override {
        table_ = (folder_ / "LOG.DB").string();
        ASSERT_EQ(runCli({"sample", table_, "--rows", "60"}).exitCode, 0);
    }
    // Says the header holds 70 rows.
    void damage() {
        std::fstream file(table_, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(0x06);
        const char count[4] = {70, 0, 0, 0};
        file.write(count, 4);
    }
    std::vector<std::string> tableFiles() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder folder_;
    std::string table_;
};

TEST_F(CheckCommands, CheckExitsWithZeroOnASoundTableAndNamesEachProblemOtherwise) {
    auto r = runCli({"check", table_});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "No problems found.\n");

    damage();
    r = runCli({"check", table_});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "LOG.DB, header: it counts 70 rows, the chain holds 60\n");
    r = runCli({"check", table_, "--format", "json"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(
        r.out,
        "[\n  {\"file\": \"LOG.DB\", \"place\": \"header\", \"problem\": \"it counts 70 rows, "
        "the chain holds 60\"}\n]\n");
}

TEST_F(CheckCommands, RebuildWritesASoundTableAndLeavesTheDamagedOneAlone) {
    const std::string rows = runCli({"dump", table_}).out;
    damage();
    const std::string damaged = readFile(table_);
    const auto fresh = (folder_ / "NEW.DB").string();
    auto r = runCli({"rebuild", table_, fresh});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Rebuilt " + fresh + ": 60 rows", 0), 0u) << r.out;
    EXPECT_EQ(readFile(table_), damaged);
    EXPECT_EQ(runCli({"check", fresh}).exitCode, 0);
    EXPECT_EQ(runCli({"dump", fresh}).out, rows);
    // A new table is never written over an existing one.
    r = runCli({"rebuild", table_, fresh});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("a file of the table exists already"), std::string::npos) << r.err;
}

TEST_F(CheckCommands, RebuildInPlaceKeepsTheDamagedFilesAndRefusesATableInUse) {
    const std::string rows = runCli({"dump", table_}).out;
    damage();
    const std::string damaged = readFile(table_);
    {
        engine::Session session;
        auto open = session.openTable(table_, "PARADOX", engine::OpenMode::ReadOnly);
        const auto r = runCli({"rebuild", table_, "--in-place"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("Table is in use by another program."), std::string::npos) << r.err;
        EXPECT_EQ(readFile(table_), damaged);
    }
    const auto r = runCli({"rebuild", table_, "--in-place"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(runCli({"check", table_}).exitCode, 0);
    EXPECT_EQ(runCli({"dump", table_}).out, rows);
    const auto names = tableFiles();
    ASSERT_EQ(names.size(), 6u) << r.out;
    EXPECT_EQ(names[3].rfind("LOG.damaged-", 0), 0u);
    EXPECT_EQ(readFile(folder_ / names[3]), damaged);
    EXPECT_EQ(std::filesystem::path(names[3]).extension(), ".DB");
    EXPECT_NE(r.out.find("Kept the damaged file as "), std::string::npos) << r.out;
}

TEST(CheckEncrypted, RebuildKeepsThePasswordAndTheMemos) {
    TempFolder folder;
    const auto table = (folder / "SECRET.DB").string();
    {
        engine::TableStructure structure;
        structure.fields = {{"Name", engine::FieldKind::Alpha, 20, {}},
                            {"Notes", engine::FieldKind::Memo, 10, {}}};
        structure.password = "tajno";
        engine::Session session;
        session.registerPassword("tajno");
        session.createTable(table, "PARADOX", structure);
        auto open = session.openTable(table, "PARADOX", engine::OpenMode::ReadWrite);
        for (int i = 0; i < 3; ++i)
            open->append({"row " + std::to_string(i),
                          std::string(300 + 500 * i, static_cast<char>('a' + i))});
    }
    const auto fresh = (folder / "NEW.DB").string();
    EXPECT_EQ(runCli({"check", table, "--password", "tajno"}).exitCode, 0);
    const auto r = runCli({"rebuild", table, fresh, "--password", "tajno"});
    EXPECT_EQ(r.out,
              "Rebuilt " + fresh + ": 3 rows, 3 memos and BLOBs read from the damaged files.\n")
        << r.err;
    EXPECT_EQ(runCli({"check", fresh}).exitCode, 1);
    EXPECT_EQ(runCli({"check", fresh, "--password", "tajno"}).exitCode, 0);
    EXPECT_EQ(runCli({"dump", fresh, "--password", "tajno"}).out,
              runCli({"dump", table, "--password", "tajno"}).out);
}

TEST(CheckUsage, BadUsage) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"check"},
                                               {"check", "a.db", "--format", "csv"},
                                               {"rebuild", "a.db"},
                                               {"rebuild", "a.db", "b.db", "--in-place"}}) {
        const auto r = runCli(args);
        EXPECT_EQ(r.exitCode, 2) << args.back();
        EXPECT_NE(r.err.find("usage: errlog " + args[0]), std::string::npos) << r.err;
    }
}

}  // namespace

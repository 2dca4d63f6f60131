#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli_runner.h"
#include "engine/session.h"

using namespace errlog::cli::test;

namespace {

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads the table back with python3-dbf and python3-dbfread and compares every value with
// errlog's dump; returns what the script said.
std::string readBack(const TempFolder& folder, const std::string& table, int& exitCode) {
    const auto dump = runCli({"dump", table, "--format", "json"});
    EXPECT_EQ(dump.exitCode, 0) << dump.err;
    const auto json = folder.path() / "dump.json";
    std::ofstream(json) << dump.out;
    const auto said = folder.path() / "readback.txt";
    const std::string command = "/usr/bin/python3 " ERRLOG_CLI_TEST_DIR "/dbase_readback.py '" +
                                table + "' '" + json.string() + "' > '" + said.string() + "' 2>&1";
    exitCode = std::system(command.c_str());
    return readText(said);
}

}  // namespace

// python3-dbf reads dBASE III tables with memos, not dBASE IV ones; dbfread reads both.
TEST(DbaseSample, LevelThreeAndFourLogsReadAlikeInTheIndependentReaders) {
    const struct {
        const char* level;
        const char* readers;
        const char* version;
    } cases[] = {{"3", "dbfread and dbf", "dBASE III with memo (0x83)"},
                 {"4", "dbfread", "dBASE IV with memo (0x8B)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        TempFolder folder;
        const auto table = (folder.path() / "LOG.DBF").string();
        const auto made =
            runCli({"sample", table, "--level", c.level, "--rows", "300", "--seed", "3"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        EXPECT_TRUE(std::filesystem::exists(folder.path() / "LOG.DBT"));
        int exitCode = -1;
        const auto said = readBack(folder, table, exitCode);
        EXPECT_EQ(exitCode, 0) << said;
        EXPECT_NE(said.find(std::string("300 rows read alike by ") + c.readers + "\n"),
                  std::string::npos)
            << said;

        const auto info = runCli({"info", table});
        ASSERT_EQ(info.exitCode, 0) << info.err;
        // Names cut to ten characters, as other programs cut them.
        EXPECT_NE(info.out.find("ControlNam "), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("ExceptObje "), std::string::npos) << info.out;
        EXPECT_NE(info.out.find(std::string("Version     ") + c.version), std::string::npos);
        EXPECT_NE(info.out.find("Code page   1250"), std::string::npos);
    }
}

TEST(DbaseSample, LevelSevenKeepsLongNamesAndValidityChecks) {
    TempFolder folder;
    const auto table = (folder.path() / "LOG7.DBF").string();
    const auto made = runCli({"sample", table});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto info = runCli({"info", table});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    for (const char* line :
         {"Level       7", "Version     dBASE 7 with memo (0x8C)", "Code page   1250",
          "Rows        200", "AppName       Alpha", "Cas           Timestamp", "ControlName",
          "ExceptObject  Alpha        60  default \"Exception\"",
          "TickCount     Long             min 0", "SenderProp    Memo"})
        EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
    const auto dump = runCli({"dump", table, "--format", "csv"});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    const auto sameAsParadox = runCli({"sample", (folder.path() / "P.DB").string()});
    ASSERT_EQ(sameAsParadox.exitCode, 0);
    // The same rows as the Paradox sample, the Error texts cut to dBASE's 254 bytes aside.
    const auto paradoxDump = runCli({"dump", (folder.path() / "P.DB").string(), "--format", "csv"});
    EXPECT_EQ(dump.out.substr(0, 2000), paradoxDump.out.substr(0, 2000));
}

TEST(DbaseSample, LevelIsForDbaseTablesOnly) {
    TempFolder folder;
    EXPECT_EQ(runCli({"sample", (folder.path() / "X.DB").string(), "--level", "4"}).exitCode, 2);
    EXPECT_EQ(runCli({"sample", (folder.path() / "X.DBF").string(), "--level", "5"}).exitCode, 2);
}

// Rows changed by errlog are changed in place, added after the last one and deleted by their
// flag; both readers still read the table alike, and a row the window edits is locked.
TEST(DbaseChanges, SetAppendAndDeleteKeepTheTableReadableAndRespectRowLocks) {
    TempFolder folder;
    const auto table = (folder.path() / "LOG.DBF").string();
    ASSERT_EQ(runCli({"sample", table, "--level", "3", "--rows", "20"}).exitCode, 0);
    {
        errlog::engine::Session session;
        auto open = session.openTable(table, "DBASE", errlog::engine::OpenMode::ReadWrite);
        open->lockRow(0);
        const auto refused = runCli({"set", table, "1", "AppName=Blagajna 2"});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find("Record locked by another user."), std::string::npos)
            << refused.err;
        open->unlockRow(0);
    }
    const auto set = runCli({"set", table, "1", "AppName=Čarovnik", "SenderProp=Left=1"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    ASSERT_EQ(runCli({"delete", table, "2", "5"}).exitCode, 0);
    const auto added = runCli({"append", table, "AppName=Nabava", "BuildNo=7"});
    ASSERT_EQ(added.exitCode, 0) << added.err;

    const auto dump = runCli({"dump", table, "--format", "csv"});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_NE(dump.out.find("Čarovnik"), std::string::npos);
    EXPECT_NE(dump.out.find("Left=1"), std::string::npos);
    const auto info = runCli({"info", table});
    EXPECT_NE(info.out.find("Rows        19"), std::string::npos) << info.out;
    int exitCode = -1;
    const auto said = readBack(folder, table, exitCode);
    EXPECT_EQ(exitCode, 0) << said;
    EXPECT_NE(said.find("19 rows read alike by dbfread and dbf"), std::string::npos) << said;
}

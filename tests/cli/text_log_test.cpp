// errlog over text logs: sample writes one, info, dump, append and set work on it, and delete
// answers with the driver's refusal.
#include <gtest/gtest.h>

#include <string>

#include "cli_runner.h"

using namespace errlog::cli::test;

namespace {

TEST(TextLog, SampleInfoDumpAppendSetAndDelete) {
    TempFolder folder;
    const auto table = (folder / "Log.TXT").string();
    auto r = runCli({"sample", table, "--rows", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto schema = readFile(folder / "Log.SCH");
    EXPECT_NE(schema.find("FILETYPE = FIXED\r\n"), std::string::npos) << schema;
    EXPECT_NE(schema.find("Field11 = Error,CHAR,255,0,"), std::string::npos) << schema;
    EXPECT_EQ(schema.find("Field12"), std::string::npos) << schema;
    EXPECT_EQ(schema.find("SenderProp"), std::string::npos) << schema;

    r = runCli({"info", table});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Driver      ASCIIDRV\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Rows        3\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Code page   1250\n"), std::string::npos) << r.out;

    r = runCli({"append", table, "AppName=Skripta", "Cas=2024-05-01T10:00:00", "Error=Disk full"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = runCli({"set", table, "1", "Operation=Čisti"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = runCli({"dump", table});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Skripta,2024-05-01T10:00:00,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(",Čisti,"), std::string::npos) << r.out;

    const auto before = readFile(table);
    EXPECT_TRUE(before.ends_with("Disk full" + std::string(255 - 9, ' ') + "\r\n"));
    r = runCli({"delete", table, "2"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Capability not supported."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Rows of a text table cannot be deleted."), std::string::npos) << r.err;
    EXPECT_EQ(readFile(table), before);

    EXPECT_EQ(runCli({"sample", (folder / "k.txt").string(), "--keyed"}).exitCode, 2);
}

}  // namespace

#include <gtest/gtest.h>

#include "cli_runner.h"

using namespace errlog::cli::test;

TEST(Usage, BadUsageExitsWithTwoAndAUsageLine) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"info"},
        {"info", "a.db", "b.db"},
        {"info", "a.db", "--bogus"},
        {"info", "a.db", "--driver"},
        {"dump", "a.db", "--format", "xml"},
        {"dump", "a.db", "--format"},
        {"sample"},
        {"sample", "x.db", "--rows", "12a"},
        {"sample", "x.db", "--rows", "-3"},
        {"sample", "x.db", "--rows", "4294967296"},
        {"sample", "x.db", "--seed", ""},
        {"sample", "x.db", "--keyed=yes"},
        {"sample", "--default", "x.db"},
        {"copy", "a.db"},
        {"copy", "a.db", "b.sqlite", "--table", ""},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        const auto r = runCli(args);
        EXPECT_EQ(r.exitCode, 2) << shown;
        EXPECT_NE(r.err.find("usage: errlog"), std::string::npos) << shown << r.err;
        EXPECT_TRUE(r.out.empty()) << shown;
    }
}

TEST(Usage, HelpOfEachCommandExitsWithZero) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"--help"},
                                                                  {"info", "--help"},
                                                                  {"dump", "--help"},
                                                                  {"sample", "-h"},
                                                                  {"copy", "--help"}}) {
        const auto r = runCli(args);
        EXPECT_EQ(r.exitCode, 0) << args[0];
        EXPECT_EQ(r.out.rfind("usage: errlog", 0), 0u) << r.out;
    }
}

TEST(Usage, VersionIsTheProjectVersion) {
    const auto r = runCli({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::string("errlog ") + ERRLOG_PROJECT_VERSION + "\n");
}

TEST(Usage, EngineFailureExitsWithOneAndTheEngineMessage) {
    const auto r = runCli({"info", "/nonexistent/folder/NOTHERE.DB"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("NOTHERE"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("usage"), std::string::npos) << r.err;
    const auto dbase = runCli({"dump", "/tmp/whatever.DBF"});
    EXPECT_EQ(dbase.exitCode, 1) << dbase.err;
}

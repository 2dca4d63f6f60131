#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "cli/sample_log.h"
#include "cli_runner.h"
#include "engine/session.h"

using namespace errlog::cli::test;
namespace engine = errlog::engine;

namespace {

std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(Sample, SameSeedGivesSameRowsAndAnotherSeedOthers) {
    TempFolder folder;
    const auto a = (folder / "A.DB").string(), b = (folder / "B.DB").string(),
               c = (folder / "C.DB").string();
    ASSERT_EQ(runCli({"sample", a, "--seed", "7", "--rows", "300"}).exitCode, 0);
    ASSERT_EQ(runCli({"sample", b, "--seed=7", "--rows=300"}).exitCode, 0);
    ASSERT_EQ(runCli({"sample", c, "--seed", "8", "--rows", "300"}).exitCode, 0);
    const auto dumpA = runCli({"dump", a, "--format", "json"});
    ASSERT_EQ(dumpA.exitCode, 0) << dumpA.err;
    EXPECT_EQ(dumpA.out, runCli({"dump", b, "--format", "json"}).out);
    EXPECT_NE(dumpA.out, runCli({"dump", c, "--format", "json"}).out);
}

TEST(Sample, RowsLookLikeAnErrorLog) {
    TempFolder folder;
    const auto table = (folder / "LOG.DB").string();
    const auto made = runCli({"sample", table});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_TRUE(std::filesystem::exists(folder / "LOG.MB"));

    engine::Session session;
    auto t = session.openTable(table, "PARADOX", engine::OpenMode::ReadOnly);
    const auto& s = t->info().structure;
    EXPECT_EQ(s.codePage, 1250);
    ASSERT_EQ(s.fields.size(), 12u);
    EXPECT_EQ(s.fields[0].name, "AppName");
    EXPECT_TRUE(s.fields[0].check.required);
    EXPECT_TRUE(s.fields[1].check.required);
    EXPECT_EQ(s.fields[9].check.minimum, engine::Value(std::int64_t{1}));
    EXPECT_EQ(s.fields[7].check.picture, errlog::cli::kOperationPicture);
    ASSERT_EQ(t->rowCount(), 200u);

    double lastCas = -1;
    std::size_t inLeader = 0, subAllocated = 0, ownBlock = 0;
    std::string allText;
    for (std::uint32_t i = 0; i < t->rowCount(); ++i) {
        const auto row = t->row(i);
        const double cas = std::get<engine::Timestamp>(row[1]).ms;
        EXPECT_GT(cas, lastCas) << "row " << i;
        lastCas = cas;
        EXPECT_GE(std::get<std::int64_t>(row[9]), 1);
        const auto& operation = std::get<std::string>(row[7]);
        EXPECT_TRUE(
            std::isupper(static_cast<unsigned char>(operation[0])) &&
            std::all_of(operation.begin(), operation.end(),
                        [](char ch) { return std::isalpha(static_cast<unsigned char>(ch)); }))
            << operation;
        allText += std::get<std::string>(row[0]) + std::get<std::string>(row[10]);
        if (const auto* memo = std::get_if<std::string>(&row[11])) {
            EXPECT_EQ(memo->substr(memo->size() - 2), "\r\n");
            EXPECT_EQ(memo->rfind("Name=", 0), 0u);
            (memo->size() <= 40 ? inLeader : memo->size() <= 2048 ? subAllocated : ownBlock)++;
        }
    }
    EXPECT_GT(inLeader, 0u);
    EXPECT_GT(subAllocated, 0u);
    EXPECT_GT(ownBlock, 0u);
    for (const char* letter : {"č", "š", "ž", "ć", "đ"})
        EXPECT_NE(allText.find(letter), std::string::npos) << letter;
}

TEST(Sample, KeyedPutsAnAutoIncrementIdFirst) {
    TempFolder folder;
    const auto table = (folder / "KEYED.DB").string();
    ASSERT_EQ(runCli({"sample", table, "--keyed", "--rows", "50"}).exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "KEYED.PX"));
    const auto dump = runCli({"dump", table});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_EQ(dump.out.rfind("Id,AppName,Cas,", 0), 0u);
    EXPECT_NE(dump.out.find("\r\n1,"), std::string::npos);
    EXPECT_NE(dump.out.find("\r\n50,"), std::string::npos);
    const auto info = runCli({"info", table});
    EXPECT_NE(info.out.find("Key fields  1 (Id)"), std::string::npos) << info.out;
}

TEST(Sample, KeyedIsRefusedForTablesWithoutAKeyBeforeAnythingIsWritten) {
    TempFolder folder;
    const struct {
        const char* table;
        const char* says;
    } cases[] = {{"KEYED.DBF", "keyed logs are a Paradox feature"},
                 {"keyed.dbf", "keyed logs are a Paradox feature"},
                 {"KEYED.TXT", "a text table has no key"}};
    for (const auto& c : cases) {
        const auto r = runCli({"sample", (folder / c.table).string(), "--keyed"});
        EXPECT_EQ(r.exitCode, 2) << c.table;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("usage: errlog sample"), std::string::npos) << r.err;
    }
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{});
}

TEST(Sample, RefusesToOverwriteAnExistingTable) {
    TempFolder folder;
    const auto table = (folder / "LOG.DB").string();
    ASSERT_EQ(runCli({"sample", table, "--rows", "10"}).exitCode, 0);
    const auto before = readFile(table);
    const auto again = runCli({"sample", table, "--rows", "20", "--seed", "2"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_FALSE(again.err.empty());
    EXPECT_EQ(again.err.find("usage"), std::string::npos);
    EXPECT_EQ(readFile(table), before);
}

TEST(Sample, DefaultGoesToTheDriveFolderOnceAndThenLeavesTheTableAlone) {
    TempFolder home;
    const std::map<std::string, std::string> env = {
        {"HOME", home.path().string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"WINEPREFIX", (home / "wine").string()},
    };
    const auto first = runCli({"sample", "--default", "--rows", "5"}, env);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const auto dataFile = home / "data/errlog/drives/c/BrindleError.DB";
    ASSERT_TRUE(std::filesystem::exists(dataFile)) << first.out;
    const auto before = readFile(dataFile);

    const auto second = runCli({"sample", "--default", "--rows", "9", "--seed", "3"}, env);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(second.out.find("already"), std::string::npos) << second.out;
    EXPECT_EQ(readFile(dataFile), before);

    // With a Wine prefix that has drive C, the table goes there instead.
    std::filesystem::create_directories(home / "wine/dosdevices/c:");
    const auto wine = runCli({"sample", "--default", "--rows", "5"}, env);
    ASSERT_EQ(wine.exitCode, 0) << wine.err;
    EXPECT_TRUE(std::filesystem::exists(home / "wine/dosdevices/c:/BrindleError.DB"));
}

TEST(Sample, InterruptRemovesTheUnfinishedTable) {
    TempFolder folder, output;
    const auto pid =
        startCli({"sample", (folder / "BIG.DB").string(), "--rows", "3000000"}, output.path());
    // Wait until rows are being written (the .MB only appears with the first long memos).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(folder / "BIG.MB") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(std::filesystem::exists(folder / "BIG.MB"));
    ::kill(pid, SIGINT);
    EXPECT_EQ(waitCli(pid), 128 + SIGINT) << readFile(output / "stderr");
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{});
}

TEST(Sample, RowsChooseTheBlockSizeUpToWhatAParadoxTableHolds) {
    engine::Session session;
    auto structure = errlog::cli::sampleLogStructure(false);
    const auto in16 = session.maxRows("PARADOX", structure);
    // A log of 16 KiB blocks holds about 1.6 million rows of the sample's size.
    EXPECT_GT(in16, 1'500'000u);
    EXPECT_LT(in16, 1'700'000u);
    const auto limit = errlog::cli::sampleRowLimit(session, "PARADOX", false);
    EXPECT_GT(limit, 2 * in16);
    const struct {
        std::uint64_t rows;
        int kib;
    } cases[] = {{1, 16}, {in16, 16}, {in16 + 1, 32}, {limit, 32}, {limit + 1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(errlog::cli::sampleBlockSizeKiB(session, "PARADOX", c.rows, false), c.kib)
            << c.rows;

    // Past the limit nothing is written, and the command says why, as bad usage.
    TempFolder folder;
    const auto r =
        runCli({"sample", (folder / "LOG.DB").string(), "--rows", std::to_string(limit + 1)});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("at most " + std::to_string(limit) + " rows"), std::string::npos) << r.err;
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{});
}

TEST(Sample, ADriveLetterNameMakesTheDriveFolder) {
    TempFolder home;
    const std::map<std::string, std::string> env = {
        {"HOME", home.path().string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"WINEPREFIX", (home / "wine").string()},
    };
    const auto r = runCli({"sample", "c:\\BrindleError", "--rows", "3"}, env);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(home / "data/errlog/drives/c/BrindleError.DB")) << r.out;
    // A folder below the drive is the user's to make, as on Windows.
    const auto deeper = runCli({"sample", "d:\\Logs\\BrindleError", "--rows", "3"}, env);
    EXPECT_EQ(deeper.exitCode, 1);
    EXPECT_TRUE(std::filesystem::is_directory(home / "data/errlog/drives/d"));
    EXPECT_FALSE(std::filesystem::exists(home / "data/errlog/drives/d/Logs"));
}

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "cli_runner.h"
#include "copy_fixture.h"
#include "engine/driver_type.h"
#include "engine/session.h"

using namespace errlog::cli::test;
namespace engine = errlog::engine;

namespace {

// What the sqlite3 shell prints for a query, fields split by 0x1F and rows by 0x1E.
std::string sqliteShell(const std::filesystem::path& db, const std::string& sql) {
    const std::string command = "sqlite3 -batch -ascii '" + db.string() + "' \"" + sql + "\"";
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return out;
}

std::vector<std::vector<std::string>> sqliteRows(const std::filesystem::path& db,
                                                 const std::string& sql) {
    return splitRows(sqliteShell(db, sql));
}

std::vector<engine::Row> tableRows(const std::filesystem::path& dataFile) {
    engine::Session session;
    auto table = session.openTable(dataFile.string(), engine::driverTypeForName(dataFile.string()),
                                   engine::OpenMode::ReadOnly);
    std::vector<engine::Row> rows;
    for (std::uint32_t i = 0; i < table->rowCount(); ++i) rows.push_back(table->row(i));
    return rows;
}

class CopyCommand : public ::testing::Test {
protected:
    TempFolder folder_;
};

TEST_F(CopyCommand, EveryKindReachesSqliteAndASecondRunAddsNothing) {
    const auto kinds = writeKindsTable(folder_ / "KINDS.DB");
    const auto db = folder_ / "central.sqlite";
    auto r = runCli({"copy", (folder_ / "KINDS.DB").string(), db.string(), "--source-name", "pc1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "4 new rows of 4 copied to " + db.string() + " table KINDS\n");
    const std::string select =
        "SELECT " + kindsSelectList(false) + " FROM KINDS WHERE errlog_source = 'pc1'";
    expectSameRows(sqliteRows(db, select), kinds.expected);

    // Read back and compared in full (no checkpoint), and through the checkpoint.
    r = runCli(
        {"copy", (folder_ / "KINDS.DB").string(), "sqlite:" + db.string(), "--source-name", "pc1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("0 new rows of 4", 0), 0u) << r.out;
    sqliteShell(db, "DELETE FROM errlog_copies");
    r = runCli({"copy", (folder_ / "KINDS.DB").string(), db.string(), "--source-name", "pc1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("0 new rows of 4", 0), 0u) << r.out;
    expectSameRows(sqliteRows(db, select), kinds.expected);
}

TEST_F(CopyCommand, SqliteTakesJustTheRowsItLacks) {
    const auto log = (folder_ / "LOG.DB").string();
    const auto other = (folder_ / "OTHER.DB").string();
    const auto db = folder_ / "central.sqlite3";
    ASSERT_EQ(runCli({"sample", log, "--rows", "30"}).exitCode, 0);
    ASSERT_EQ(runCli({"sample", other, "--rows", "20", "--seed", "7"}).exitCode, 0);
    auto copy = [&](const std::string& source) {
        return runCli({"copy", source, db.string(), "--table", "central"});
    };
    auto count = [&](const std::string& where) {
        return sqliteShell(db, "SELECT count(*) FROM central WHERE " + where);
    };
    ASSERT_EQ(copy(log).exitCode, 0);
    // Two sources share the table, each named in errlog_source.
    auto r = copy(other);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(count("errlog_source LIKE '%LOG.DB'"), "30\x1e");
    EXPECT_EQ(count("errlog_source LIKE '%OTHER.DB'"), "20\x1e");

    // New rows in the source, one of them the same as a row already there.
    ASSERT_EQ(runCli({"append", log, "AppName=Nova", "Cas=2025-01-01T10:00:00"}).exitCode, 0);
    ASSERT_EQ(runCli({"append", log, "AppName=Nova", "Cas=2025-01-01T10:00:00"}).exitCode, 0);
    r = copy(log);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("2 new rows of 32", 0), 0u) << r.out;
    EXPECT_EQ(count("AppName = 'Nova'"), "2\x1e");

    // Rows removed from the destination come back, once each; the checkpoint does not hide them.
    sqliteShell(db,
                "DELETE FROM central WHERE AppName = 'Nova' AND rowid IN "
                "(SELECT max(rowid) FROM central)");
    r = copy(log);
    EXPECT_EQ(r.out.rfind("1 new rows of 32", 0), 0u) << r.out;
    EXPECT_EQ(count("errlog_source LIKE '%LOG.DB'"), "32\x1e");

    // A log written anew with as many rows: its rows are compared, not taken as copied.
    std::filesystem::remove(log);
    std::filesystem::remove(folder_ / "LOG.MB");
    std::filesystem::remove(folder_ / "LOG.VAL");
    ASSERT_EQ(runCli({"sample", log, "--rows", "32", "--seed", "9"}).exitCode, 0);
    r = copy(log);
    EXPECT_EQ(r.out.rfind("32 new rows of 32", 0), 0u) << r.out;
    EXPECT_EQ(count("errlog_source LIKE '%LOG.DB'"), "64\x1e");
}

TEST_F(CopyCommand, MismatchingColumnsAreRefusedWithNothingWritten) {
    const auto log = (folder_ / "LOG.DB").string();
    const auto db = folder_ / "central.sqlite";
    ASSERT_EQ(runCli({"sample", log, "--rows", "3"}).exitCode, 0);
    sqliteShell(db, "CREATE TABLE LOG (appname TEXT, Cas TEXT, errlog_source TEXT)");
    const auto r = runCli({"copy", log, db.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("TickCount, FormName"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing was copied"), std::string::npos) << r.err;
    EXPECT_EQ(sqliteShell(db, "SELECT count(*) FROM LOG"), "0\x1e");
    EXPECT_EQ(sqliteShell(db, "SELECT count(*) FROM sqlite_master WHERE name = 'errlog_copies'"),
              "0\x1e");

    const auto nowhere = runCli({"copy", log, (folder_ / "no folder" / "x.sqlite").string()});
    EXPECT_EQ(nowhere.exitCode, 1);
    EXPECT_NE(nowhere.err.find("cannot open the SQLite database"), std::string::npos)
        << nowhere.err;
}

// Killed, or stopped with Ctrl+C while the log is read on a thread of its own: nothing is
// committed, and the next run adds every row once.
TEST_F(CopyCommand, ARunStoppedHalfWayLeavesNothingAndTheRerunAddsEveryRowOnce) {
    const auto log = (folder_ / "BIG.DB").string();
    constexpr int kRows = 60000;
    ASSERT_EQ(runCli({"sample", log, "--rows", std::to_string(kRows)}).exitCode, 0);
    struct Case {
        int signal;
        int exitCode;  // -1: ended by the signal
    };
    for (const Case c : {Case{SIGKILL, -1}, Case{SIGINT, 128 + SIGINT}}) {
        const auto db = folder_ / ("central" + std::to_string(c.signal) + ".sqlite");
        const std::vector<std::string> args = {"copy", log, db.string(), "--table", "log"};
        // Stopped while its transaction is open: the rollback journal is there until the commit.
        const auto journal = db.string() + "-journal";
        const pid_t pid = startCli(args, folder_.path());
        bool caught = false;
        for (int i = 0; i < 50000 && !caught; ++i) {
            if (std::filesystem::exists(journal))
                caught = ::kill(pid, c.signal) == 0;
            else
                std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        EXPECT_EQ(waitCli(pid), c.exitCode) << "signal " << c.signal;
        ASSERT_TRUE(caught) << "the copy ended before it could be stopped";
        EXPECT_EQ(sqliteShell(db, "SELECT count(*) FROM sqlite_master WHERE name = 'log'"),
                  "0\x1e");

        const auto r = runCli(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Sample rows differ in their times: each one there once.
        EXPECT_EQ(sqliteShell(db, "SELECT count(*), count(DISTINCT Cas) FROM log"),
                  std::to_string(kRows) + "\x1f" + std::to_string(kRows) + "\x1e");
    }
}

TEST_F(CopyCommand, ExistingSqliteTableGetsItsColumnsByName) {
    const auto log = (folder_ / "LOG.DB").string();
    const auto db = folder_ / "central.sqlite";
    // More rows than one INSERT takes, and some over: each row lands in its own place.
    ASSERT_EQ(runCli({"sample", log, "--rows", "70"}).exitCode, 0);
    sqliteShell(
        db,
        "CREATE TABLE LOG (Note TEXT, errlog_source TEXT, senderprop TEXT, Error TEXT, "
        "BuildNo INTEGER, ExceptObject TEXT, Operation TEXT, ObjectName TEXT, SenderName "
        "TEXT, ControlName TEXT, FormName TEXT, TickCount INTEGER, Cas TEXT, AppName TEXT)");
    const auto r = runCli({"copy", log, db.string(), "--source-name", "here"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto source = tableRows(log);
    const auto copied =
        sqliteRows(db,
                   "SELECT AppName, TickCount, ifnull(senderprop, 'NULL'), ifnull(Note, 'NULL'), "
                   "errlog_source FROM LOG "
                   "ORDER BY rowid");
    ASSERT_EQ(copied.size(), source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        EXPECT_EQ(engine::Value(copied[i][0]), source[i][0]);
        EXPECT_EQ(copied[i][1], engine::plainText(source[i][2]));
        EXPECT_EQ(copied[i][2],
                  engine::isBlank(source[i][11]) ? "NULL" : std::get<std::string>(source[i][11]));
        EXPECT_EQ(copied[i][3], "NULL");
        EXPECT_EQ(copied[i][4], "here");
    }
}

TEST_F(CopyCommand, ParadoxTableIsCreatedOrAppendedToByFieldName) {
    writeKindsTable(folder_ / "KINDS.DB");
    const auto copy = folder_ / "COPY.DB";
    auto r = runCli({"copy", (folder_ / "KINDS.DB").string(), copy.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(tableRows(copy), tableRows(folder_ / "KINDS.DB"));
    r = runCli({"copy", (folder_ / "KINDS.DB").string(), copy.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("0 new rows of 4", 0), 0u) << r.out;

    // An existing table with the fields in another order and one more.
    const auto log = (folder_ / "LOG.DB").string();
    const auto mixed = folder_ / "MIXED.DB";
    ASSERT_EQ(runCli({"sample", log, "--rows", "5"}).exitCode, 0);
    engine::Session session;
    auto structure =
        session.openTable(log, "PARADOX", engine::OpenMode::ReadOnly)->info().structure;
    std::reverse(structure.fields.begin(), structure.fields.end());
    structure.fields.emplace_back().name = "Extra";
    structure.fields.back().size = 10;
    session.createTable(mixed.string(), "PARADOX", structure);
    ASSERT_EQ(runCli({"append", mixed.string(), "AppName=Before", "Cas=2020-01-01T00:00:00",
                      "Extra=kept"})
                  .exitCode,
              0);
    r = runCli({"copy", log, mixed.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto source = tableRows(log);
    const auto copied = tableRows(mixed);
    ASSERT_EQ(copied.size(), 6u);
    EXPECT_EQ(copied[0].back(), engine::Value(std::string("kept")));
    for (std::size_t i = 0; i < source.size(); ++i) {
        auto expected = source[i];
        std::reverse(expected.begin(), expected.end());
        expected.emplace_back();
        EXPECT_EQ(copied[i + 1], expected) << i;
    }
}

// A log copied into a table file of another format holds the same values, and a second run
// adds nothing.
TEST_F(CopyCommand, LogsMoveBetweenTableFormats) {
    const struct {
        const char* source;
        const char* destination;
    } cases[] = {{"LOG.DB", "TOD.DBF"},
                 {"LOG.TXT", "TOP.DB"},
                 {"LOG.TXT", "TOD2.DBF"},
                 {"LOG.DBF", "TOT.TXT"}};
    for (const char* log : {"LOG.DB", "LOG.TXT"})
        ASSERT_EQ(runCli({"sample", (folder_ / log).string(), "--rows", "7"}).exitCode, 0);
    // A text log has no memo, so the dBASE log that goes to text is the one made from text.
    ASSERT_EQ(
        runCli({"copy", (folder_ / "LOG.TXT").string(), (folder_ / "LOG.DBF").string()}).exitCode,
        0);
    for (const auto& c : cases) {
        const auto source = (folder_ / c.source).string();
        const auto destination = (folder_ / c.destination).string();
        auto r = runCli({"copy", source, destination});
        ASSERT_EQ(r.exitCode, 0) << c.destination << ": " << r.err;
        EXPECT_EQ(tableRows(destination), tableRows(source)) << c.destination;
        r = runCli({"copy", source, destination});
        EXPECT_EQ(r.out.rfind("0 new rows of 7", 0), 0u) << c.destination << ": " << r.out;
    }
    // A memo has no place in a text table.
    const auto r = runCli({"copy", (folder_ / "LOG.DB").string(), (folder_ / "MEMO.TXT").string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("SenderProp"), std::string::npos) << r.err;
}

}  // namespace

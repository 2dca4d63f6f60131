#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <thread>

#include "cli_runner.h"
#include "copy_fixture.h"
#include "engine/session.h"

using namespace errlog::cli::test;

namespace {

// The output of a shell command; fails the test when it does not exit with 0.
std::string shell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return out;
}

// A PostgreSQL cluster of its own in a temporary folder, for every case of this program:
// password authentication, a Unix socket in that folder and no TCP port. As root the server
// runs as nobody, since PostgreSQL refuses to run as root.
class Cluster : public ::testing::Environment {
public:
    static std::string folder;
    static std::string port;

    void SetUp() override {
        char pattern[] = "/tmp/errlog-pg-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        port = std::to_string(50000 + ::getpid() % 10000);
        const std::string as = ::geteuid() == 0 ? "runuser -u nobody -- " : "";
        if (::geteuid() == 0) shell("chown nobody '" + folder + "'");
        shell("echo secret > '" + folder + "/pw' && chmod 644 '" + folder + "/pw'");
        const std::string bin = ERRLOG_PG_BINDIR;
        shell(as + bin + "/initdb -D '" + folder + "/data' -U errlog --pwfile='" + folder +
              "/pw' -A scram-sha-256 --no-locale -E UTF8 --no-sync >/dev/null");
        shell(as + bin + "/pg_ctl -D '" + folder + "/data' -l '" + folder +
              "/server.log' -w -o \"-k '" + folder + "' -p " + port +
              " -c listen_addresses='' -c fsync=off\" start >/dev/null");
        ::setenv("PGPASSWORD", "secret", 1);
    }
    void TearDown() override {
        const std::string as = ::geteuid() == 0 ? "runuser -u nobody -- " : "";
        shell(as + ERRLOG_PG_BINDIR + "/pg_ctl -D '" + folder +
              "/data' -m immediate stop >/dev/null");
        std::filesystem::remove_all(folder);
    }

    static std::string uri(const std::string& host = folder) {
        return "postgresql://errlog@/postgres?host=" + host + "&port=" + port;
    }
    // What psql prints for a query, fields split by 0x1F and rows by 0x1E.
    static std::string psql(const std::string& sql) {
        const auto file = folder + "/query.sql";
        std::ofstream(file) << sql << ";\n";
        auto out = shell("psql -X -q -A -t -F '\x1f' -R '\x1e' -v ON_ERROR_STOP=1 -h '" + folder +
                         "' -p " + port + " -U errlog -d postgres -f '" + file + "'");
        if (out.ends_with('\n')) out.pop_back();  // psql ends its output with a line break
        return out;
    }
    static std::string count(const std::string& table, const std::string& where = "true") {
        auto text = psql("SELECT count(*) FROM " + table + " WHERE " + where);
        if (text.ends_with('\x1e')) text.pop_back();
        return text;
    }
};
std::string Cluster::folder;
std::string Cluster::port;
const auto* const cluster = ::testing::AddGlobalTestEnvironment(new Cluster);

class CopyToPostgres : public ::testing::Test {
protected:
    TempFolder folder_;
};

TEST_F(CopyToPostgres, EveryKindArrivesAndASecondRunAddsNothing) {
    const auto source = (folder_ / "KINDS.DB").string();
    const auto kinds = writeKindsTable(source);
    auto r = runCli({"copy", source, Cluster::uri(), "--table", "kinds", "--source-name", "pc1"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "4 new rows of 4 copied to PostgreSQL table kinds\n");
    const auto select = "SELECT " + kindsSelectList(true) + " FROM kinds";
    expectSameRows(splitRows(Cluster::psql(select)), kinds.expected);
    EXPECT_EQ(Cluster::psql("SELECT format_type(atttypid, atttypmod) FROM pg_attribute WHERE "
                            "attrelid = 'kinds'::regclass AND attnum > 0 ORDER BY attnum"),
              "text\x1e"
              "date\x1e"
              "smallint\x1e"
              "integer\x1e"
              "numeric\x1e"
              "double precision\x1e"
              "boolean\x1e"
              "text\x1e"
              "bytea\x1e"
              "time without time zone\x1e"
              "timestamp without time zone\x1e"
              "numeric\x1e"
              "bytea\x1e"
              "text");

    // Through the checkpoint, then compared row by row once it is gone.
    for (const bool forget : {false, true}) {
        if (forget) Cluster::psql("DELETE FROM errlog_copies");
        r = runCli({"copy", source, Cluster::uri(), "--table", "kinds", "--source-name", "pc1"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.rfind("0 new rows of 4", 0), 0u) << r.out;
    }
    expectSameRows(splitRows(Cluster::psql(select)), kinds.expected);
}

TEST_F(CopyToPostgres, NewRowsAndASecondSourceAddJustTheirRows) {
    const auto log = (folder_ / "LOG.DB").string();
    const auto other = (folder_ / "OTHER.DB").string();
    ASSERT_EQ(runCli({"sample", log, "--rows", "40"}).exitCode, 0);
    ASSERT_EQ(runCli({"sample", other, "--rows", "25", "--seed", "3"}).exitCode, 0);
    // An existing table with its columns in another order and one of its own.
    Cluster::psql(
        "CREATE TABLE fleet (note text, errlog_source text, \"SenderProp\" text, "
        "\"Error\" text, \"BuildNo\" integer, \"ExceptObject\" text, "
        "\"Operation\" text, \"ObjectName\" text, \"SenderName\" text, "
        "\"ControlName\" text, \"FormName\" text, \"TickCount\" bigint, "
        "\"Cas\" timestamp, \"AppName\" text)");
    auto copy = [&](const std::string& source, const std::string& name) {
        return runCli({"copy", source, Cluster::uri(), "--table", "fleet", "--source-name", name});
    };
    ASSERT_EQ(copy(log, "pc1").exitCode, 0);
    auto r = copy(other, "pc2");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Cluster::count("fleet", "errlog_source = 'pc1'"), "40");
    EXPECT_EQ(Cluster::count("fleet", "errlog_source = 'pc2'"), "25");
    EXPECT_EQ(Cluster::count("fleet", "note IS NULL"), "65");
    // The values as the source holds them, the memo's line breaks included.
    errlog::engine::Session session;
    auto table = session.openTable(other, "PARADOX", errlog::engine::OpenMode::ReadOnly);
    const auto copied = splitRows(Cluster::psql(
        "SELECT \"AppName\", to_char(\"Cas\", 'YYYY-MM-DD\"T\"HH24:MI:SS.MS'), \"TickCount\", "
        "\"SenderProp\" FROM fleet WHERE errlog_source = 'pc2' ORDER BY ctid"));
    ASSERT_EQ(copied.size(), table->rowCount());
    for (std::uint32_t i = 0; i < table->rowCount(); ++i) {
        const auto row = table->row(i);
        auto stamp = errlog::engine::isoText(std::get<errlog::engine::Timestamp>(row[1]));
        if (stamp.size() == 19) stamp += ".000";
        EXPECT_EQ(copied[i], (std::vector<std::string>{std::get<std::string>(row[0]), stamp,
                                                       errlog::engine::plainText(row[2]),
                                                       std::get<std::string>(row[11])}));
    }

    ASSERT_EQ(runCli({"append", log, "AppName=Nova", "Cas=2025-01-01T10:00:00"}).exitCode, 0);
    ASSERT_EQ(runCli({"append", log, "AppName=Nova", "Cas=2025-01-01T10:00:00"}).exitCode, 0);
    r = copy(log, "pc1");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("2 new rows of 42", 0), 0u) << r.out;
    r = copy(log, "pc1");
    EXPECT_EQ(r.out.rfind("0 new rows of 42", 0), 0u) << r.out;
    EXPECT_EQ(Cluster::count("fleet", "errlog_source = 'pc1'"), "42");
    EXPECT_EQ(Cluster::count("fleet", "\"AppName\" = 'Nova'"), "2");
}

TEST_F(CopyToPostgres, RefusalsExitWithOneAndWriteNothing) {
    const auto log = (folder_ / "LOG.DB").string();
    ASSERT_EQ(runCli({"sample", log, "--rows", "3"}).exitCode, 0);
    Cluster::psql("CREATE TABLE narrow (\"AppName\" text, errlog_source text)");
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"copy", log, Cluster::uri(), "--table", "narrow"}, {}, "Cas, TickCount"},
        {{"copy", log, Cluster::uri(), "--table", "other"},
         {{"PGPASSWORD", "wrong"}},
         "password authentication failed"},
        {{"copy", log, Cluster::uri(Cluster::folder + "/nothing"), "--table", "other"},
         {},
         "cannot connect to the PostgreSQL server"},
    };
    for (const auto& c : cases) {
        const auto r = runCli(c.args, c.env);
        EXPECT_EQ(r.exitCode, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("nothing was copied"), std::string::npos) << r.err;
    }
    EXPECT_EQ(Cluster::count("narrow"), "0");
    EXPECT_EQ(Cluster::psql("SELECT to_regclass('other') IS NULL"), "t");
}

// A server that stalls for a moment keeps the copy going past a second: the client waits for
// it once its buffers are full, as behind a slow network.
TEST_F(CopyToPostgres, AProgressLineShowsOnATerminalWhileALongCopyRuns) {
    const auto log = (folder_ / "LOG.DB").string();
    // Many more rows than the client's buffers hold ahead of the server.
    ASSERT_EQ(runCli({"sample", log, "--rows", "6000"}).exitCode, 0);
    const auto args = [&](const std::string& name) {
        return std::vector<std::string>{"copy",          log, Cluster::uri(), "--table", "stalled",
                                        "--source-name", name};
    };
    ASSERT_EQ(runCli(args("first")).exitCode, 0);
    Cluster::psql(
        "CREATE TABLE stall (seconds float); "
        "CREATE FUNCTION stall_once() RETURNS trigger LANGUAGE plpgsql AS "
        "$$BEGIN PERFORM pg_sleep(seconds) FROM stall; DELETE FROM stall; RETURN NEW; END$$; "
        "CREATE TRIGGER stall BEFORE INSERT ON stalled FOR EACH ROW EXECUTE FUNCTION stall_once()");

    const std::regex progress("(\rerrlog copy: [0-9]+ of 6000 rows \\([0-9]+ %\\))+\n");
    for (const bool onTerminal : {true, false}) {
        Cluster::psql("INSERT INTO stall VALUES (1.5)");
        const auto name = onTerminal ? "terminal" : "file";
        const auto r =
            onTerminal ? runCliOnTerminal(args(name), TerminalStream::Errors) : runCli(args(name));
        ASSERT_EQ(r.exitCode, 0) << name << ": " << r.err;
        EXPECT_EQ(r.out, "6000 new rows of 6000 copied to PostgreSQL table stalled\n") << name;
        EXPECT_EQ(Cluster::count("stall"), "0") << name << ": the server did not stall";
        if (onTerminal)
            EXPECT_TRUE(std::regex_match(r.err, progress)) << r.err;
        else
            EXPECT_EQ(r.err, "");
    }
}

TEST_F(CopyToPostgres, ARunKilledHalfWayLeavesNothingAndTheRerunAddsEveryRowOnce) {
    const auto log = (folder_ / "BIG.DB").string();
    constexpr int kRows = 60000;
    ASSERT_EQ(runCli({"sample", log, "--rows", std::to_string(kRows)}).exitCode, 0);
    const auto args = std::vector<std::string>{"copy", log, Cluster::uri(), "--table", "killed"};
    PGconn* watch = PQconnectdb(Cluster::uri().c_str());
    ASSERT_EQ(PQstatus(watch), CONNECTION_OK) << PQerrorMessage(watch);
    auto copying = [&] {
        PGresult* result = PQexec(watch,
                                  "SELECT count(*) FROM pg_stat_activity WHERE query LIKE "
                                  "'COPY \"killed\"%' AND state = 'active'");
        const bool active = std::string(PQgetvalue(result, 0, 0)) != "0";
        PQclear(result);
        return active;
    };
    const pid_t pid = startCli(args, folder_.path());
    bool caught = false;
    for (int i = 0; i < 20000 && !caught; ++i) {
        if (copying())
            caught = ::kill(pid, SIGKILL) == 0;
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    waitCli(pid);
    ASSERT_TRUE(caught) << "the copy ended before it could be stopped";
    for (int i = 0; i < 500 && copying(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    PQfinish(watch);
    EXPECT_EQ(Cluster::psql("SELECT to_regclass('killed') IS NULL"), "t");

    const auto r = runCli(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Cluster::count("killed"), std::to_string(kRows));
    // Sample rows differ in their times: each one there once.
    EXPECT_EQ(Cluster::psql("SELECT count(DISTINCT \"Cas\") FROM killed"), std::to_string(kRows));
}

}  // namespace

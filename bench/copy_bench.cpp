// Measures `errlog copy` of a sample error log into SQLite and into PostgreSQL (a private
// cluster started in a scratch folder, over its Unix socket), a second copy that finds nothing
// new, and, side by side in turns, the same rows written by `errlog dump` as CSV and loaded by
// `psql \copy`, and the same rows as a dBASE table copied by `errlog copy` and by `pgdbf`
// piped into `psql`. Each pass starts from a quiet disk and a checkpointed server without
// autovacuum; a first round, not counted, warms up. Prints the median of the passes and every
// pass.
//   copy_bench [--rows N] [--runs N] [--folder DIR]
// The log is the one dump_bench keeps in the folder (DUMP<N>.DB), the dBASE table DUMP<N>.DBF
// beside it; both are written when missing. Without PostgreSQL's programs, or without pgdbf,
// their lines are left out, saying why.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using errlog::bench::median;
using errlog::bench::run;

// A PostgreSQL cluster for the length of the run; as root it runs as nobody, since the
// server refuses root.
class Cluster {
public:
    explicit Cluster(const std::filesystem::path& folder) : folder_(folder) {
        if (::geteuid() == 0) {
            as_ = {"runuser", "-u", "nobody", "--"};
            run({"chown", "nobody", folder_.string()}, "/dev/null", "/dev/null");
        }
        server(
            {"initdb", "-D", data(), "-A", "trust", "-U", "errlog", "--no-locale", "-E", "UTF8"});
        // Without autovacuum, which would go over each table just loaded while later passes run.
        server({"pg_ctl", "-D", data(), "-l", (folder_ / "server.log").string(), "-w", "-o",
                "-k " + folder_.string() + " -c listen_addresses='' -c autovacuum=off", "start"});
    }
    ~Cluster() {
        try {
            server({"pg_ctl", "-D", data(), "-m", "fast", "stop"});
        } catch (const std::exception&) {
        }
    }
    std::string uri() const { return "postgresql://errlog@/postgres?host=" + folder_.string(); }
    void sql(const std::string& statements) const {
        run({"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", folder_.string(), "-U", "errlog",
             "-d", "postgres", "-c", "SET client_min_messages = warning; " + statements},
            "/dev/null", "/dev/null");
    }
    std::string psql() const {
        return "psql -X -q -h " + folder_.string() + " -U errlog -d postgres";
    }

private:
    std::string data() const { return (folder_ / "data").string(); }
    void server(std::vector<std::string> argv) const {
        argv[0] = std::string(ERRLOG_PG_BINDIR) + "/" + argv[0];
        argv.insert(argv.begin(), as_.begin(), as_.end());
        run(argv, "/dev/null", "/dev/null");
    }

    std::filesystem::path folder_;
    std::vector<std::string> as_;
};

bool postgresInstalled() {
    return std::filesystem::exists(std::filesystem::path(ERRLOG_PG_BINDIR) / "initdb");
}

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (std::size_t at = 0; at <= folders.size();) {
        const auto colon = std::min(folders.find(':', at), folders.size());
        if (::access((folders.substr(at, colon - at) + "/" + program).c_str(), X_OK) == 0)
            return true;
        at = colon + 1;
    }
    return false;
}

struct Way {
    const char* name;
    const char* unit;
    std::vector<double> values;
};

}  // namespace

int main(int argc, char** argv) {
    const auto options = errlog::bench::parseKeptLogOptions(argc, argv, "copy_bench");
    if (!options) return 2;
    const auto [rows, runs, folder] = *options;
    std::filesystem::path scratch;
    try {
        const std::string table = errlog::bench::keptSampleLog(folder, rows);
        scratch = errlog::bench::makeScratchFolder(folder, "copy-bench-");
        const std::string db = (scratch / "central.sqlite").string();
        const std::string errlog = ERRLOG_CLI;
        const std::vector<std::string> toSqlite = {errlog, "copy", table, db, "--table", "log"};
        std::vector<Way> ways = {{"copy into SQLite", "rows/s", {}},
                                 {"copy into SQLite, nothing new", "s", {}}};

        std::optional<Cluster> cluster;
        std::optional<std::string> dbase;
        std::vector<std::string> toPostgres, csvLoad, dbaseToPostgres, pgdbfLoad;
        if (!postgresInstalled()) {
            std::printf(
                "PostgreSQL's programs are not in \"%s\": the PostgreSQL lines are left out\n",
                ERRLOG_PG_BINDIR);
        } else {
            cluster.emplace(scratch);
            toPostgres = {errlog, "copy", table, cluster->uri(), "--table", "log"};
            // The table psql \copy loads: the columns copy makes, without errlog_source.
            run(toPostgres, "/dev/null", "/dev/null");
            cluster->sql("CREATE TABLE csv (LIKE log); ALTER TABLE csv DROP COLUMN errlog_source");
            csvLoad = {"bash", "-o", "pipefail", "-c",
                       errlog + " dump " + table + " | " + cluster->psql() +
                           " -c '\\copy csv FROM STDIN WITH (FORMAT csv, HEADER)'"};
            ways.push_back({"copy into PostgreSQL", "rows/s", {}});
            ways.push_back({"copy into PostgreSQL, nothing new", "s", {}});
            ways.push_back({"dump CSV | psql \\copy", "rows/s", {}});
            if (!onPath("pgdbf")) {
                std::printf("pgdbf is not installed: the dBASE lines are left out\n");
            } else {
                dbase = errlog::bench::keptDbaseSampleLog(folder, rows);
                const auto memo = std::filesystem::path(*dbase).replace_extension(".DBT");
                dbaseToPostgres = {errlog, "copy", *dbase, cluster->uri(), "--table", "dbf"};
                // pgdbf makes its table anew, in one transaction, and writes it with \copy.
                pgdbfLoad = {"bash", "-o", "pipefail", "-c",
                             "pgdbf -s cp1250 -P -m " + memo.string() + " " + *dbase +
                                 " | PGOPTIONS='-c client_min_messages=warning' " +
                                 cluster->psql() + " -v ON_ERROR_STOP=1 >/dev/null"};
                ways.push_back({"copy of the .DBF into PostgreSQL", "rows/s", {}});
                ways.push_back({"pgdbf .DBF | psql", "rows/s", {}});
            }
        }

        // Each pass starts once what the passes before wrote is on disk, the server's checkpoint
        // done, so none pays for another's writes.
        const auto timed = [&](const std::vector<std::string>& command) {
            if (cluster) cluster->sql("CHECKPOINT");
            run({"sync"}, "/dev/null", "/dev/null");
            return run(command, "/dev/null", "/dev/null");
        };
        // Round 0 only warms up: the server makes its log segment files, which later rounds
        // reuse as a server in use does, and the caches fill.
        for (int round = 0; round <= runs; ++round) {
            const auto keep = [&](Way& way, double value) {
                if (round > 0) way.values.push_back(value);
            };
            std::filesystem::remove(db);
            keep(ways[0], rows / timed(toSqlite));
            keep(ways[1], timed(toSqlite));
            if (!cluster) continue;
            cluster->sql("DROP TABLE log; DROP TABLE errlog_copies");
            keep(ways[2], rows / timed(toPostgres));
            keep(ways[3], timed(toPostgres));
            cluster->sql("TRUNCATE csv");
            keep(ways[4], rows / timed(csvLoad));
            if (!dbase) continue;
            cluster->sql(
                "DROP TABLE IF EXISTS dbf; DELETE FROM errlog_copies WHERE table_name = 'dbf'");
            keep(ways[5], rows / timed(dbaseToPostgres));
            keep(ways[6], rows / timed(pgdbfLoad));
        }

        std::printf("%u rows of %s (median, then every pass in turn)\n", rows, table.c_str());
        for (const auto& way : ways) {
            std::printf("%-36s %10.2f %-6s (", way.name, median(way.values), way.unit);
            for (std::size_t i = 0; i < way.values.size(); ++i)
                std::printf("%s%.2f", i ? " " : "", way.values[i]);
            std::printf(")\n");
        }
        if (cluster)
            std::printf("copy into PostgreSQL %.2f times as fast as dump CSV | psql \\copy\n",
                        median(ways[2].values) / median(ways[4].values));
        if (dbase)
            std::printf("copy of the .DBF into PostgreSQL %.2f times as fast as pgdbf | psql\n",
                        median(ways[5].values) / median(ways[6].values));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        if (!scratch.empty()) std::filesystem::remove_all(scratch);
        return 1;
    }
    std::filesystem::remove_all(scratch);
    return 0;
}

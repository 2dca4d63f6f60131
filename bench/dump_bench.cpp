// Measures `errlog dump` of a sample error log to /dev/null, as CSV and as JSON, beside the
// sqlite3 shell writing the same rows as CSV from an SQLite copy of the log, in turns within
// one run. Prints rows per second of every pass and the median of each, and the median rows
// per second of CPU time (user and system), which other programs on a busy machine move less.
//   dump_bench [--rows N] [--runs N] [--folder DIR]
// The log (DUMP<N>.DB/.MB) and its copy (DUMP<N>.sqlite, made by importing errlog's CSV into
// sqlite3) are made once in the folder and kept there for later runs: the million-row log
// takes minutes to write.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"

using errlog::bench::median;
using errlog::bench::run;

int main(int argc, char** argv) {
    const auto options = errlog::bench::parseKeptLogOptions(argc, argv, "dump_bench");
    if (!options) return 2;
    const auto [rows, runs, folder] = *options;
    try {
        const std::string table = errlog::bench::keptSampleLog(folder, rows);
        const auto stem = folder / ("DUMP" + std::to_string(rows));
        const std::string copy = stem.string() + ".sqlite";
        if (!std::filesystem::exists(copy)) {
            std::fprintf(stderr, "copying it into %s ...\n", copy.c_str());
            const std::string csv = stem.string() + ".csv";
            run({ERRLOG_CLI, "dump", table}, "/dev/null", csv);
            run({"sqlite3", copy, ".import --csv " + csv + " log"}, "/dev/null", "/dev/null");
            std::filesystem::remove(csv);
        }

        struct Way {
            const char* name;
            std::vector<std::string> argv;
            std::vector<double> rates;
            std::vector<double> cpuRates;
        };
        std::vector<Way> ways = {
            {"errlog dump (CSV)", {ERRLOG_CLI, "dump", table}, {}, {}},
            {"errlog dump --format json", {ERRLOG_CLI, "dump", table, "--format", "json"}, {}, {}},
            {"sqlite3 -csv", {"sqlite3", "-csv", copy, "SELECT * FROM log"}, {}, {}},
        };
        // An untimed pass of each first, so that every way reads from the page cache.
        for (const auto& way : ways) run(way.argv, "/dev/null", "/dev/null");
        for (int round = 0; round < runs; ++round)
            for (auto& way : ways) {
                const auto took = errlog::bench::runTimed(way.argv, "/dev/null", "/dev/null");
                way.rates.push_back(rows / took.seconds);
                way.cpuRates.push_back(rows / took.cpuSeconds);
            }

        std::printf("%u rows to /dev/null, rows/s (median, then every pass in turn)\n", rows);
        for (const auto& way : ways) {
            std::printf("%-28s %10.0f  (", way.name, median(way.rates));
            for (std::size_t i = 0; i < way.rates.size(); ++i)
                std::printf("%s%.0f", i ? " " : "", way.rates[i]);
            std::printf("), %.0f rows/CPU s\n", median(way.cpuRates));
        }
        const double sqlite = median(ways[2].rates);
        std::printf("CSV %.2f and JSON %.2f times as fast as sqlite3 -csv\n",
                    median(ways[0].rates) / sqlite, median(ways[1].rates) / sqlite);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}

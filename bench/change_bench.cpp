// Measures changing one row of sample error logs of 10,000 and 1,000,000 rows, keyed and
// unkeyed. First as `errlog set` and `errlog delete` change a row in the middle: the table
// opened afresh and the row read, or locked and updated, or deleted (and put back untimed);
// the table's files are read through once before (warm), or with --cold dropped from the
// page cache before each open. Then, in
// one open table, update in place, delete and insert, each until it returns with the row on
// disk (the syncs included). Prints the median and the slowest of the runs in milliseconds.
//   change_bench [--rows N[,N...]] [--runs N] [--folder DIR] [--cold] [--logs DIR] [--dbase]
// --logs keeps the logs (LOGn.DB, KEYn.DB) in DIR and measures those already there instead
// of writing them again: a million-row log takes a while to write. The changes leave a kept
// log as it was but for one text field. --dbase measures dBASE logs (LOGn.DBF, unkeyed, as
// errlog sample writes them) instead; there a row put back goes after the last one and the
// deleted record stays, so a kept log grows by a record a change.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "cli/sample_log.h"
#include "engine/driver_type.h"
#include "engine/session.h"

namespace {

namespace engine = errlog::engine;
using Clock = std::chrono::steady_clock;

struct Options {
    int runs = 30;
    int firstRuns = 7;
    bool cold = false;
    bool dbase = false;
};

struct Timings {
    std::vector<double> firstRead, firstSet, firstDelete, update, erase, insert;
};

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Rows in a block, from the .DB header (record size at 0, block size in KiB at 5); a dBASE
// table has no blocks.
std::uint32_t blockCapacity(const std::string& table) {
    if (engine::driverTypeForName(table) == "DBASE") return 1;
    std::ifstream file(table, std::ios::binary);
    unsigned char head[6] = {};
    file.read(reinterpret_cast<char*>(head), sizeof head);
    const unsigned recordSize = head[0] | head[1] << 8;
    return recordSize == 0 ? 1 : (head[5] * 1024u - 6) / recordSize;
}

// Reads the files of a table once, so that they are in the page cache.
void readThrough(const std::string& table) {
    std::vector<char> buffer(1 << 20);
    for (const auto& path : errlog::bench::tableFamily(table)) {
        std::ifstream file(path, std::ios::binary);
        while (file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()))) {
        }
    }
}

// A row near at that is neither the first nor the last of its block, so that a row deleted
// there and inserted again goes back into the same block: no split, no new first key.
std::uint32_t inBlock(std::uint32_t at, std::uint32_t capacity) {
    if (capacity < 3) return at;
    return at - at % capacity + 1 + at % (capacity - 2);
}

void measureFirstChanges(engine::Session& session, const std::string& name, std::uint32_t rows,
                         bool keyed, const Options& options, Timings& t) {
    const std::uint32_t capacity = blockCapacity(name);
    const auto driver = engine::driverTypeForName(name);
    for (int run = 0; run < options.firstRuns; ++run) {
        const std::uint32_t at =
            inBlock(rows / 2 + static_cast<std::uint32_t>(run) * 7919 % (rows / 4), capacity);
        // Finding the row alone, without the syncs that dwarf it in a change.
        if (options.cold) errlog::bench::dropFromPageCache(name);
        auto start = Clock::now();
        session.openTable(name, driver, engine::OpenMode::ReadOnly)->row(at);
        t.firstRead.push_back(msSince(start));

        if (options.cold) errlog::bench::dropFromPageCache(name);
        start = Clock::now();
        {
            auto table = session.openTable(name, driver, engine::OpenMode::ReadWrite);
            engine::Row row = table->lockRow(at);
            row[keyed ? 11 : 10] = std::string("Set by the benchmark, run ") + std::to_string(run);
            table->updateRow(at, row);
        }
        t.firstSet.push_back(msSince(start));

        // What goes back afterwards is read first, so that reading it is not timed.
        const engine::Row original =
            session.openTable(name, driver, engine::OpenMode::ReadOnly)->row(at);
        if (options.cold) errlog::bench::dropFromPageCache(name);
        start = Clock::now();
        auto table = session.openTable(name, driver, engine::OpenMode::ReadWrite);
        table->deleteRow(at);
        t.firstDelete.push_back(msSince(start));
        table->insertRow(at, original);
    }
}

void measureChanges(engine::Session& session, const std::string& name, std::uint32_t rows,
                    bool keyed, const Options& options, Timings& t) {
    const std::uint32_t capacity = blockCapacity(name);
    const auto driver = engine::driverTypeForName(name);
    auto table = session.openTable(name, driver, engine::OpenMode::ReadWrite);
    // The first run finds its way through the table (chain or index); it is not counted.
    for (int run = -1; run < options.runs; ++run) {
        const std::uint32_t at =
            inBlock(rows / 2 + static_cast<std::uint32_t>(run + 1) * 997 % (rows / 4), capacity);
        engine::Row row = table->lockRow(at);
        const engine::Row original = row;
        row[keyed ? 11 : 10] = std::string("Changed by the benchmark, run ") + std::to_string(run);
        auto start = Clock::now();
        table->updateRow(at, row);
        const double update = msSince(start);

        start = Clock::now();
        table->deleteRow(at);
        const double erase = msSince(start);

        // The same row back where it was (keyed: by its key, which is free again; dBASE:
        // after the last row).
        start = Clock::now();
        table->insertRow(at, original);
        const double insert = msSince(start);
        if (run >= 0) {
            t.update.push_back(update);
            t.erase.push_back(erase);
            t.insert.push_back(insert);
        }
    }
}

Timings measure(engine::Session& session, const std::filesystem::path& folder, std::uint32_t rows,
                bool keyed, const Options& options) {
    const auto name = (folder / ((keyed ? "KEY" : "LOG") + std::to_string(rows) +
                                 (options.dbase ? ".DBF" : ".DB")))
                          .string();
    if (!std::filesystem::exists(name)) {
        std::fprintf(stderr, "making a sample log of %u rows in %s ...\n", rows, folder.c_str());
        errlog::cli::SampleOptions sample;
        sample.rows = rows;
        sample.seed = 7;
        sample.keyed = keyed;
        errlog::cli::writeSampleLog(session, name, sample);
    }
    // Writing a large log leaves the disk busy for a while; measure on a quiet one.
    ::sync();
    if (!options.cold) readThrough(name);
    Timings t;
    measureFirstChanges(session, name, rows, keyed, options, t);
    measureChanges(session, name, rows, keyed, options, t);
    return t;
}

std::string summary(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    char text[64];
    std::snprintf(text, sizeof text, "%7.2f / %7.2f", ms[ms.size() / 2], ms.back());
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::uint32_t> sizes = {10000, 1000000};
    std::filesystem::path base = std::filesystem::temp_directory_path();
    std::filesystem::path logs;
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rows" && i + 1 < argc)
            sizes = errlog::bench::parseRows(argv[++i]);
        else if (arg == "--runs" && i + 1 < argc)
            options.runs = std::max(1, std::stoi(argv[++i]));
        else if (arg == "--folder" && i + 1 < argc)
            base = argv[++i];
        else if (arg == "--cold")
            options.cold = true;
        else if (arg == "--logs" && i + 1 < argc)
            logs = argv[++i];
        else if (arg == "--dbase")
            options.dbase = true;
        else {
            std::fprintf(stderr,
                         "usage: change_bench [--rows N[,N...]] [--runs N] [--folder DIR] [--cold] "
                         "[--logs DIR] [--dbase]\n");
            return 2;
        }
    }
    std::filesystem::path folder = logs;
    try {
        if (folder.empty())
            folder = errlog::bench::makeScratchFolder(base, "errlog-change-bench");
        else
            std::filesystem::create_directories(folder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf(
        "first change of a middle row in a table opened afresh, files %s (%d runs);\n"
        "then changes in one open table (%d runs); ms: median / slowest\n",
        options.cold ? "dropped from the page cache (cold)" : "in the page cache (warm)",
        options.firstRuns, options.runs);
    std::printf("%-10s %-8s %17s %17s %17s %17s %17s %17s\n", "rows", "table", "first read",
                "first set", "first delete", "update", "delete", "insert");
    int status = 0;
    try {
        engine::Session session;
        session.start();
        for (const auto rows : sizes) {
            for (const bool keyed : {false, true}) {
                if (keyed && options.dbase) continue;  // keyed logs are Paradox tables
                const Timings t = measure(session, folder, rows, keyed, options);
                std::printf("%-10u %-8s %17s %17s %17s %17s %17s %17s\n", rows,
                            options.dbase ? "dBASE"
                            : keyed       ? "keyed"
                                          : "unkeyed",
                            summary(t.firstRead).c_str(), summary(t.firstSet).c_str(),
                            summary(t.firstDelete).c_str(), summary(t.update).c_str(),
                            summary(t.erase).c_str(), summary(t.insert).c_str());
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = 1;
    }
    if (logs.empty()) std::filesystem::remove_all(folder);
    return status;
}

// Measures the engine on sample error logs of 10,000 and 1,000,000 rows and prints a table:
// open + first 30 rows (time, resident memory growth), Cursor::last, reading every row with
// every field (against pxlib on the same file; the median of repeated passes) and appending
// 10,000 rows. With --dbase the logs are dBASE III tables (the level pgdbf reads memos of)
// with every hundredth row deleted, and the full read is set against pgdbf converting the
// same file, in rows per second of the clock and per second of CPU time (user and system),
// which a busy machine disturbs less.
//   engine_bench [--rows N[,N...]] [--folder DIR] [--keep] [--dbase]
//   engine_bench --read TABLE   (only the engine's full read of an existing table, for profiling)

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "cli/sample_log.h"
#include "engine/cursor.h"
#include "engine/driver_type.h"
#include "engine/session.h"
#include "interop/pxlib_reader.h"

namespace {

namespace engine = errlog::engine;
using Clock = std::chrono::steady_clock;

// The driver the logs are written for: Paradox, or dBASE with --dbase.
bool dbase = false;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Keeps the optimiser from dropping reads whose values are not otherwise used.
std::size_t sink = 0;
void consume(const engine::Row& row) {
    for (const auto& v : row) {
        if (const auto* s = std::get_if<std::string>(&v)) sink += s->size();
        sink += v.index();
    }
}

// Every row with every field, into one row reused from row to row as a full read does.
std::uint32_t readEveryRow(engine::Table& table) {
    const engine::TableSnapshot still(table);
    const auto n = table.rowCount();
    engine::Row row;
    for (std::uint32_t i = 0; i < n; ++i) {
        table.readRow(i, row);
        consume(row);
    }
    return n;
}

struct Result {
    std::uint32_t rows = 0;
    double createSeconds = 0;
    double openMs = 0, openMiB = 0;
    double lastMs = 0;
    // The reference reader on the same file: pxlib for Paradox, pgdbf for dBASE.
    double readRowsPerSecond = 0, referenceRowsPerSecond = 0;
    // dBASE: the same per CPU-second, of this process and of pgdbf.
    double readRowsPerCpuSecond = 0, referenceRowsPerCpuSecond = 0;
    double appendRowsPerSecond = 0;
    double dbMiB = 0, mbMiB = 0;
};

// Rows per second of a full read: the median of the passes that fit in about a second, an
// odd number of them, so the median is a pass's own figure. A pass over a small log lasts a
// few milliseconds; of few passes, one disturbance of the machine would decide it.
template <typename ReadAll>
double medianRowsPerSecond(ReadAll&& readAll) {
    std::vector<double> rates;
    const auto start = Clock::now();
    do {
        const auto pass = Clock::now();
        const std::uint32_t rows = readAll();
        rates.push_back(rows / secondsSince(pass));
    } while (secondsSince(start) < 1.0 || rates.size() % 2 == 0);
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

// CPU seconds, user and system, of this process (RUSAGE_SELF) or of its children that
// have finished (RUSAGE_CHILDREN).
double cpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double fileMiB(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    return ec ? 0 : static_cast<double>(size) / (1024.0 * 1024.0);
}

Result measure(engine::Session& session, const std::filesystem::path& folder, std::uint32_t rows) {
    Result r;
    r.rows = rows;
    const std::string stem = "LOG" + std::to_string(rows);
    const auto table = folder / (stem + (dbase ? ".DBF" : ".DB"));
    const auto blobFile = folder / (stem + (dbase ? ".DBT" : ".MB"));
    const auto name = table.string();
    const char* driver = dbase ? "DBASE" : "PARADOX";
    errlog::cli::SampleOptions options;
    options.rows = rows;
    options.seed = 2024;
    options.level = dbase ? 3 : 0;

    auto start = Clock::now();
    errlog::cli::writeSampleLog(session, name, options);
    r.createSeconds = secondsSince(start);
    r.dbMiB = fileMiB(table);
    r.mbMiB = fileMiB(blobFile);
    if (dbase) {
        // Some rows deleted, spread over the log, as a log that was tidied now and then.
        auto t = session.openTable(name, driver, engine::OpenMode::ReadWrite);
        const std::uint32_t step = std::max<std::uint32_t>(rows / 100, 2) - 1;
        for (std::uint32_t i = 0; i < 100 && i * step < t->rowCount(); ++i) t->deleteRow(i * step);
    }

    {
        // (a) what the viewer does first: open, then show the first screen of rows.
        const double before = errlog::bench::residentMiB();
        start = Clock::now();
        auto t = session.openTable(name, driver, engine::OpenMode::ReadOnly);
        engine::Cursor cursor(*t);
        for (int i = 0; i < 30 && !cursor.eof(); ++i) {
            consume(cursor.current());
            cursor.next();
        }
        r.openMs = secondsSince(start) * 1000;
        r.openMiB = errlog::bench::residentMiB() - before;

        // (b) the grid's jump to the end.
        start = Clock::now();
        cursor.last();
        consume(cursor.current());
        r.lastMs = secondsSince(start) * 1000;
    }
    {
        // (c) every row with every field, memos included; then pxlib on the same files.
        auto t = session.openTable(name, driver, engine::OpenMode::ReadOnly);
        r.readRowsPerSecond = medianRowsPerSecond([&] { return readEveryRow(*t); });
        if (dbase) {
            // One more pass of ours timed in CPU seconds; then pgdbf converting the same
            // file, its output thrown away: one run, by the clock and in CPU seconds.
            const double cpu = cpuSeconds(RUSAGE_SELF);
            const auto live = readEveryRow(*t);
            r.readRowsPerCpuSecond = live / (cpuSeconds(RUSAGE_SELF) - cpu);
            const std::string command = "pgdbf -s cp1250 -m '" + blobFile.string() + "' '" +
                                        table.string() + "' > /dev/null";
            start = Clock::now();
            const double childCpu = cpuSeconds(RUSAGE_CHILDREN);
            if (std::system(command.c_str()) == 0) {
                r.referenceRowsPerSecond = live / secondsSince(start);
                r.referenceRowsPerCpuSecond = live / (cpuSeconds(RUSAGE_CHILDREN) - childCpu);
            }
        } else {
            r.referenceRowsPerSecond = medianRowsPerSecond([&] {
                errlog::interop::PxlibReader pxlib(table, blobFile);
                const auto m = pxlib.rowCount();
                for (std::uint32_t i = 0; i < m; ++i) consume(pxlib.row(i));
                return m;
            });
        }
    }
    {
        // (d) 10,000 more rows in one call, continuing the same log.
        errlog::cli::SampleLogRows generator(options.seed + 1, false);
        std::vector<engine::Row> batch;
        for (int i = 0; i < 10000; ++i) batch.push_back(generator.next());
        auto t = session.openTable(name, driver, engine::OpenMode::ReadWrite);
        start = Clock::now();
        t->appendRows(batch);
        r.appendRowsPerSecond = 10000 / secondsSince(start);
    }
    return r;
}

// The full read alone, three times over one table, so a profiler sees nothing else.
int readOnly(const std::string& name) {
    try {
        engine::Session session;
        session.start();
        for (int run = 0; run < 3; ++run) {
            auto t = session.openTable(name, engine::driverTypeForName(name),
                                       engine::OpenMode::ReadOnly);
            const auto start = Clock::now();
            const auto n = readEveryRow(*t);
            std::printf("%u rows: %.0f rows/s\n", n, n / secondsSince(start));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return sink == 42 ? 3 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::uint32_t> sizes = {10000, 1000000};
    std::filesystem::path base = std::filesystem::temp_directory_path();
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rows" && i + 1 < argc)
            sizes = errlog::bench::parseRows(argv[++i]);
        else if (arg == "--folder" && i + 1 < argc)
            base = argv[++i];
        else if (arg == "--keep")
            keep = true;
        else if (arg == "--dbase")
            dbase = true;
        else if (arg == "--read" && i + 1 < argc)
            return readOnly(argv[i + 1]);
        else {
            std::fprintf(stderr,
                         "usage: engine_bench [--rows N[,N...]] [--folder DIR] [--keep] [--dbase]\n"
                         "       engine_bench --read TABLE\n");
            return 2;
        }
    }
    std::filesystem::path folder;
    try {
        folder = errlog::bench::makeScratchFolder(base, "errlog-bench");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    std::vector<Result> results;
    try {
        engine::Session session;
        session.start();
        for (const auto rows : sizes) {
            std::fprintf(stderr, "measuring %u rows in %s ...\n", rows, folder.c_str());
            results.push_back(measure(session, folder, rows));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        if (!keep) std::filesystem::remove_all(folder);
        return 1;
    }
    if (!keep) std::filesystem::remove_all(folder);

    std::printf("%-10s %10s %10s %11s %11s %9s %13s %13s %13s\n", "rows",
                dbase ? ".DBF MiB" : ".DB MiB", dbase ? ".DBT MiB" : ".MB MiB", "create s",
                "open+30 ms", "RSS MiB", "Cursor::last", "read rows/s",
                dbase ? "pgdbf rows/s" : "pxlib rows/s");
    for (const auto& r : results)
        std::printf("%-10u %10.1f %10.1f %11.2f %11.2f %9.2f %10.2f ms %13.0f %13.0f\n", r.rows,
                    r.dbMiB, r.mbMiB, r.createSeconds, r.openMs, r.openMiB, r.lastMs,
                    r.readRowsPerSecond, r.referenceRowsPerSecond);
    if (dbase) {
        std::printf("\n%-10s %22s %22s\n", "rows", "read rows/CPU-s", "pgdbf rows/CPU-s");
        for (const auto& r : results)
            std::printf("%-10u %22.0f %22.0f\n", r.rows, r.readRowsPerCpuSecond,
                        r.referenceRowsPerCpuSecond);
    }
    std::printf("\n%-10s %22s\n", "rows", "append 10,000 rows/s");
    for (const auto& r : results) std::printf("%-10u %22.0f\n", r.rows, r.appendRowsPerSecond);
    return sink == 42 ? 3 : 0;
}

// Measures changing one row of sample error logs of 10,000 and 1,000,000 rows, keyed and
// unkeyed: update in place, delete and insert, each until it returns with the row on disk
// (the syncs included). Prints the median and the slowest of the runs in milliseconds.
//   change_bench [--rows N[,N...]] [--runs N] [--folder DIR]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "cli/sample_log.h"
#include "engine/session.h"

namespace {

namespace engine = errlog::engine;
using Clock = std::chrono::steady_clock;

struct Timings {
    std::vector<double> update, erase, insert;
};

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Timings measure(engine::Session& session, const std::filesystem::path& folder, std::uint32_t rows,
                bool keyed, int runs) {
    const auto name = (folder / ((keyed ? "KEY" : "LOG") + std::to_string(rows) + ".DB")).string();
    errlog::cli::SampleOptions options;
    options.rows = rows;
    options.seed = 7;
    options.keyed = keyed;
    errlog::cli::writeSampleLog(session, name, options);
    // Writing a large log leaves the disk busy for a while; measure on a quiet one.
    ::sync();

    auto table = session.openTable(name, "PARADOX", engine::OpenMode::ReadWrite);
    Timings t;
    // The first run finds its way through the table (chain or index); it is not counted.
    for (int run = -1; run < runs; ++run) {
        const std::uint32_t at = rows / 2 + static_cast<std::uint32_t>(run + 1) * 997 % (rows / 4);
        engine::Row row = table->lockRow(at);
        const engine::Row original = row;
        row[keyed ? 11 : 10] = std::string("Changed by the benchmark, run ") + std::to_string(run);
        auto start = Clock::now();
        table->updateRow(at, row);
        const double update = msSince(start);

        start = Clock::now();
        table->deleteRow(at);
        const double erase = msSince(start);

        // The same row back where it was (keyed: by its key, which is free again).
        start = Clock::now();
        table->insertRow(at, original);
        const double insert = msSince(start);
        if (run >= 0) {
            t.update.push_back(update);
            t.erase.push_back(erase);
            t.insert.push_back(insert);
        }
    }
    table.reset();
    for (const char* ext : {".DB", ".MB", ".PX", ".VAL", ".JNL"}) {
        auto file = std::filesystem::path(name);
        file.replace_extension(ext);
        std::filesystem::remove(file);
    }
    return t;
}

std::string summary(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    char text[64];
    std::snprintf(text, sizeof text, "%6.2f / %6.2f", ms[ms.size() / 2], ms.back());
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::uint32_t> sizes = {10000, 1000000};
    std::filesystem::path base = std::filesystem::temp_directory_path();
    int runs = 30;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rows" && i + 1 < argc)
            sizes = errlog::bench::parseRows(argv[++i]);
        else if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::stoi(argv[++i]));
        else if (arg == "--folder" && i + 1 < argc)
            base = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: change_bench [--rows N[,N...]] [--runs N] [--folder DIR]\n");
            return 2;
        }
    }
    std::filesystem::path folder;
    try {
        folder = errlog::bench::makeScratchFolder(base, "errlog-change-bench");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("%-10s %-8s %17s %17s %17s   (ms: median / slowest of %d)\n", "rows", "table",
                "update", "delete", "insert", runs);
    int status = 0;
    try {
        engine::Session session;
        session.start();
        for (const auto rows : sizes) {
            for (const bool keyed : {false, true}) {
                const Timings t = measure(session, folder, rows, keyed, runs);
                std::printf("%-10u %-8s %17s %17s %17s\n", rows, keyed ? "keyed" : "unkeyed",
                            summary(t.update).c_str(), summary(t.erase).c_str(),
                            summary(t.insert).c_str());
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = 1;
    }
    std::filesystem::remove_all(folder);
    return status;
}

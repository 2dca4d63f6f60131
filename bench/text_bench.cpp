// Measures text logs (.TXT with a .SCH) of 10,000 and 1,000,000 rows and prints a table:
// open + first 30 rows, the jump to the last row as the window makes it (by place, from the
// end of the file), both on the first open of the table, open + 30 rows through a cursor as
// the window does, and the full read of every row, FIXED and VARYING, with Python's csv
// module reading the same VARYING file in the same run. A full read is given in rows per
// second of the clock and per second of CPU time, which other programs on a busy machine
// move less.
//   text_bench [--rows N[,N...]] [--folder DIR] [--keep]
//   text_bench --read TABLE.TXT   (only the full read of an existing table, for profiling)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "cli/sample_log.h"
#include "engine/cursor.h"
#include "engine/session.h"
#include "engine/text/text_schema.h"

namespace {

namespace engine = errlog::engine;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU time of this process, user and system, since start.
double cpuSecondsSince(std::clock_t start) {
    return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

std::size_t sink = 0;
void consume(const engine::Row& row) {
    for (const auto& v : row) {
        if (const auto* s = std::get_if<std::string>(&v)) sink += s->size();
        sink += v.index();
    }
}

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The same log as VARYING: the FIXED schema with another file type, its rows appended anew.
void writeVaryingCopy(engine::Session& session, const std::filesystem::path& fixed,
                      const std::filesystem::path& varying) {
    auto fixedSchema = fixed;
    fixedSchema.replace_extension(".SCH");
    auto schema = engine::text::parseTextSchema(readText(fixedSchema), fixedSchema.string());
    schema.tableName = varying.stem().string();
    schema.fileType = engine::text::TextFileType::Varying;
    schema.delimiter = '"';
    schema.separator = ',';
    auto varyingSchema = varying;
    varyingSchema.replace_extension(".SCH");
    std::ofstream(varyingSchema, std::ios::binary) << engine::text::schemaText(schema);
    std::ofstream(varying, std::ios::binary).flush();
    auto from = session.openTable(fixed.string(), "ASCIIDRV", engine::OpenMode::ReadOnly);
    auto to = session.openTable(varying.string(), "ASCIIDRV", engine::OpenMode::ReadWrite);
    const auto rows = from->rowCount();
    std::vector<engine::Row> batch;
    for (std::uint32_t done = 0; done < rows;) {
        batch.clear();
        for (; batch.size() < 10000 && done < rows; ++done) batch.push_back(from->row(done));
        to->appendRows(batch);
    }
}

struct Figures {
    double openMs = 0, lastMs = 0, cursorOpenMs = 0, readRowsPerSecond = 0,
           readRowsPerCpuSecond = 0;
};

Figures measure(engine::Session& session, const std::filesystem::path& file) {
    Figures f;
    {
        auto start = Clock::now();
        auto t = session.openTable(file.string(), "ASCIIDRV", engine::OpenMode::ReadOnly);
        engine::Row row;
        for (std::uint32_t i = 0; i < 30; ++i) {
            t->readRow(i, row);
            consume(row);
        }
        f.openMs = secondsSince(start) * 1000;
        start = Clock::now();
        engine::Cursor cursor(*t);
        cursor.last();
        consume(cursor.current());
        f.lastMs = secondsSince(start) * 1000;
    }
    {
        // As the window opens a log: through its cursor.
        const auto start = Clock::now();
        auto t = session.openTable(file.string(), "ASCIIDRV", engine::OpenMode::ReadOnly);
        engine::Cursor cursor(*t);
        for (int i = 0; i < 30 && !cursor.eof(); ++i) {
            consume(cursor.current());
            cursor.next();
        }
        f.cursorOpenMs = secondsSince(start) * 1000;
    }
    std::vector<double> rates, cpuRates;
    const auto start = Clock::now();
    do {
        const auto pass = Clock::now();
        const auto cpu = std::clock();
        auto t = session.openTable(file.string(), "ASCIIDRV", engine::OpenMode::ReadOnly);
        const auto n = t->rowCount();
        engine::Row row;
        for (std::uint32_t i = 0; i < n; ++i) {
            t->readRow(i, row);
            consume(row);
        }
        rates.push_back(n / secondsSince(pass));
        cpuRates.push_back(n / cpuSecondsSince(cpu));
    } while (secondsSince(start) < 1.0 || rates.size() % 2 == 0);
    f.readRowsPerSecond = errlog::bench::median(rates);
    f.readRowsPerCpuSecond = errlog::bench::median(cpuRates);
    return f;
}

struct Rates {
    double perSecond = 0, perCpuSecond = 0;
};

// Python's csv module over the file, timed inside Python (its start not counted), by the
// clock and by its CPU time; the medians of three runs. 0 when python3 is not there.
Rates pythonCsvRates(const std::filesystem::path& file) {
    const std::string script =
        "import csv,sys,time\n"
        "t=time.perf_counter();c=time.process_time();n=0\n"
        "with open(sys.argv[1],newline='',encoding='cp1250') as f:\n"
        "    for row in csv.reader(f): n+=1\n"
        "print(n/(time.perf_counter()-t),n/(time.process_time()-c))\n";
    const auto scriptFile = file.parent_path() / "read_csv.py";
    std::ofstream(scriptFile) << script;
    std::vector<double> rates, cpuRates;
    for (int run = 0; run < 3; ++run) {
        const std::string command = "python3 '" + scriptFile.string() + "' '" + file.string() + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return {};
        double rate = 0, cpuRate = 0;
        if (std::fscanf(pipe, "%lf %lf", &rate, &cpuRate) != 2) rate = cpuRate = 0;
        ::pclose(pipe);
        rates.push_back(rate);
        cpuRates.push_back(cpuRate);
    }
    return {errlog::bench::median(rates), errlog::bench::median(cpuRates)};
}

double fileMiB(const std::filesystem::path& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    return ec ? 0 : static_cast<double>(size) / (1024.0 * 1024.0);
}

// The full read alone, three times over one table, so a profiler sees nothing else.
int readOnly(const std::string& name) {
    try {
        engine::Session session;
        for (int run = 0; run < 3; ++run) {
            auto t = session.openTable(name, "ASCIIDRV", engine::OpenMode::ReadOnly);
            const auto start = Clock::now();
            const auto cpu = std::clock();
            const auto n = t->rowCount();
            engine::Row row;
            for (std::uint32_t i = 0; i < n; ++i) {
                t->readRow(i, row);
                consume(row);
            }
            std::printf("%u rows: %.0f rows/s, %.0f rows/CPU s\n", n, n / secondsSince(start),
                        n / cpuSecondsSince(cpu));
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
        else if (arg == "--read" && i + 1 < argc)
            return readOnly(argv[i + 1]);
        else {
            std::fprintf(stderr,
                         "usage: text_bench [--rows N[,N...]] [--folder DIR] [--keep]\n"
                         "       text_bench --read TABLE.TXT\n");
            return 2;
        }
    }
    std::filesystem::path folder;
    try {
        folder = errlog::bench::makeScratchFolder(base, "errlog-text-bench");
        engine::Session session;
        session.start();
        std::printf("%-9s %-8s %9s %12s %12s %14s %13s %13s %14s %14s\n", "rows", "type", "MiB",
                    "open+30 ms", "last row ms", "cursor+30 ms", "read rows/s", "rows/CPU s",
                    "python csv/s", "python/CPU s");
        for (const auto rows : sizes) {
            std::fprintf(stderr, "writing %u rows in %s ...\n", rows, folder.c_str());
            const auto fixed = folder / ("LOG" + std::to_string(rows) + ".TXT");
            const auto varying = folder / ("VLOG" + std::to_string(rows) + ".TXT");
            errlog::cli::SampleOptions options;
            options.rows = rows;
            options.seed = 2024;
            errlog::cli::writeSampleLog(session, fixed.string(), options);
            writeVaryingCopy(session, fixed, varying);
            for (const auto& file : {fixed, varying}) {
                const bool isVarying = file == varying;
                const auto f = measure(session, file);
                const Rates python = isVarying ? pythonCsvRates(file) : Rates{};
                const auto shown = [isVarying](double rate) {
                    return isVarying ? std::to_string(static_cast<long>(rate)) : std::string("-");
                };
                std::printf("%-9u %-8s %9.1f %12.2f %12.2f %14.2f %13.0f %13.0f %14s %14s\n", rows,
                            isVarying ? "VARYING" : "FIXED", fileMiB(file), f.openMs, f.lastMs,
                            f.cursorOpenMs, f.readRowsPerSecond, f.readRowsPerCpuSecond,
                            shown(python.perSecond).c_str(), shown(python.perCpuSecond).c_str());
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        if (!keep && !folder.empty()) std::filesystem::remove_all(folder);
        return 1;
    }
    if (!keep) std::filesystem::remove_all(folder);
    return sink == 42 ? 3 : 0;
}

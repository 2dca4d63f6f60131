#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace errlog::bench {

// "10000,1000000" -> {10000, 1000000}.
std::vector<std::uint32_t> parseRows(const std::string& text);

// Resident memory of this process in MiB, from /proc/self/statm.
double residentMiB();

// A new folder under base named prefix plus a unique suffix; throws on failure.
std::filesystem::path makeScratchFolder(const std::filesystem::path& base,
                                        const std::string& prefix);

// The files of a table that may be there: .DB, .MB, .PX, .VAL of a Paradox table; .DBF,
// .DBT, .FPT of a dBASE table (a name ending in .DBF).
std::vector<std::filesystem::path> tableFamily(const std::string& table);

// Writes the files of a table out and drops them from the page cache, as for a table not
// read lately: the first touch of each region is a read from disk.
void dropFromPageCache(const std::string& table);

// What running a program took: seconds of the clock, and of CPU time (user and system),
// which other programs on a busy machine move less.
struct RunTime {
    double seconds = 0;
    double cpuSeconds = 0;
};

// Runs a program with standard input and output the files given; returns what it took, or
// throws when it fails.
RunTime runTimed(const std::vector<std::string>& argv, const std::string& in,
                 const std::string& out);
// The same, only the seconds of the clock.
double run(const std::vector<std::string>& argv, const std::string& in, const std::string& out);

double median(std::vector<double> values);

// The options of the benches that time commands over a kept sample log.
struct KeptLogOptions {
    std::uint32_t rows = 1'000'000;
    int runs = 3;
    std::filesystem::path folder = "/tmp/bench-logs";
};
// --rows N, --runs N, --folder DIR; nullopt, after the usage of program on standard error,
// for anything else.
std::optional<KeptLogOptions> parseKeptLogOptions(int argc, char** argv, const char* program);
// The sample log DUMP<rows>.DB in folder, written first when it is not there yet; later runs
// of every such bench reuse it.
std::string keptSampleLog(const std::filesystem::path& folder, std::uint32_t rows);
// The same rows as a dBASE III table DUMP<rows>.DBF with its memo file DUMP<rows>.DBT, the
// level other programs' dBASE readers know best (Cas kept as text).
std::string keptDbaseSampleLog(const std::filesystem::path& folder, std::uint32_t rows);

}  // namespace errlog::bench

#include "bench_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "cli/sample_log.h"
#include "engine/driver_type.h"
#include "engine/session.h"

namespace errlog::bench {

std::vector<std::uint32_t> parseRows(const std::string& text) {
    std::vector<std::uint32_t> rows;
    std::size_t at = 0;
    while (at <= text.size()) {
        const auto comma = text.find(',', at);
        rows.push_back(static_cast<std::uint32_t>(std::stoul(text.substr(at, comma - at))));
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return rows;
}

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

std::filesystem::path makeScratchFolder(const std::filesystem::path& base,
                                        const std::string& prefix) {
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), pattern);
    return pattern;
}

std::vector<std::filesystem::path> tableFamily(const std::string& table) {
    const bool dbase = engine::driverTypeForName(table) == "DBASE";
    std::vector<std::filesystem::path> files;
    for (const char* extension : dbase ? std::vector<const char*>{".DBF", ".DBT", ".FPT"}
                                       : std::vector<const char*>{".DB", ".MB", ".PX", ".VAL"})
        files.push_back(std::filesystem::path(table).replace_extension(extension));
    return files;
}

void dropFromPageCache(const std::string& table) {
    for (const auto& file : tableFamily(table)) {
        const int fd = ::open(file.c_str(), O_RDONLY);
        if (fd < 0) continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

RunTime runTimed(const std::vector<std::string>& argv, const std::string& in,
                 const std::string& out) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int i = ::open(in.c_str(), O_RDONLY);
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (i < 0 || o < 0) ::_exit(126);
        ::dup2(i, 0);
        ::dup2(o, 1);
        std::vector<char*> raw;
        for (const auto& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
        raw.push_back(nullptr);
        ::execvp(raw[0], raw.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0) {
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed");
    const auto toSeconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return {seconds, toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime)};
}

double run(const std::vector<std::string>& argv, const std::string& in, const std::string& out) {
    return runTimed(argv, in, out).seconds;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::optional<KeptLogOptions> parseKeptLogOptions(int argc, char** argv, const char* program) {
    KeptLogOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rows" && i + 1 < argc)
            options.rows = static_cast<std::uint32_t>(std::stoul(argv[++i]));
        else if (arg == "--runs" && i + 1 < argc)
            options.runs = std::max(1, std::stoi(argv[++i]));
        else if (arg == "--folder" && i + 1 < argc)
            options.folder = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--rows N] [--runs N] [--folder DIR]\n", program);
            return std::nullopt;
        }
    }
    return options;
}

namespace {

std::string keptLog(const std::filesystem::path& folder, std::uint32_t rows,
                    const std::string& extension, int level) {
    std::filesystem::create_directories(folder);
    const std::string table = (folder / ("DUMP" + std::to_string(rows) + extension)).string();
    if (!std::filesystem::exists(table)) {
        std::fprintf(stderr, "writing %s ...\n", table.c_str());
        engine::Session session;
        cli::SampleOptions options;
        options.rows = rows;
        options.seed = 2024;
        options.level = level;
        cli::writeSampleLog(session, table, options);
    }
    return table;
}

}  // namespace

std::string keptSampleLog(const std::filesystem::path& folder, std::uint32_t rows) {
    return keptLog(folder, rows, ".DB", 0);
}

std::string keptDbaseSampleLog(const std::filesystem::path& folder, std::uint32_t rows) {
    return keptLog(folder, rows, ".DBF", 3);
}

}  // namespace errlog::bench

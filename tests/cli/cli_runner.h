#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace errlog::cli::test {

struct CliResult {
    int exitCode = -1;  // -1 when killed by a signal
    std::string out;
    std::string err;
};

// Runs the built errlog with args; env entries are set (empty value: unset) on top of this
// process's environment.
CliResult runCli(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {});

// Runs errlog with SIGPIPE ignored and standard output a pipe that nobody reads any more,
// as under a process runner whose reader went away. out stays empty.
CliResult runCliWithClosedOutput(const std::vector<std::string>& args);
// Runs errlog with standard output, or standard error, a terminal (a pseudo-terminal read
// here); the other goes to a file as in runCli.
enum class TerminalStream { Output, Errors };
CliResult runCliOnTerminal(const std::vector<std::string>& args,
                           TerminalStream stream = TerminalStream::Output);

// Starts errlog without waiting; its output goes to files in outputFolder.
pid_t startCli(const std::vector<std::string>& args, const std::filesystem::path& outputFolder);
// Waits for a started errlog; the exit code, or -1 when a signal ended it.
int waitCli(pid_t pid);

// A fresh folder under the system's temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& file);

}  // namespace errlog::cli::test

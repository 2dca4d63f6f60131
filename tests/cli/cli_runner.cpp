#include "cli_runner.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace errlog::cli::test {

namespace {

// Standard output goes to outFd when it is given, else to the file out; standard error the
// same way.
pid_t spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
            const std::filesystem::path& out, const std::filesystem::path& err, int outFd = -1,
            bool ignorePipeSignal = false, int errFd = -1) {
    std::vector<std::string> argv = {ERRLOG_CLI};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int o = outFd >= 0 ? outFd : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = errFd >= 0 ? errFd : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || in < 0) ::_exit(126);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::dup2(in, 0);
        for (const auto& [name, value] : env) {
            if (value.empty())
                ::unsetenv(name.c_str());
            else
                ::setenv(name.c_str(), value.c_str(), 1);
        }
        if (ignorePipeSignal) ::signal(SIGPIPE, SIG_IGN);
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    return pid;
}

}  // namespace

int waitCli(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

CliResult runCli(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env) {
    TempFolder folder;
    const auto out = folder / "stdout", err = folder / "stderr";
    CliResult result;
    result.exitCode = waitCli(spawn(args, env, out, err));
    result.out = readFile(out);
    result.err = readFile(err);
    return result;
}

CliResult runCliWithClosedOutput(const std::vector<std::string>& args) {
    TempFolder folder;
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    ::close(fds[0]);
    CliResult result;
    const pid_t pid = spawn(args, {}, {}, folder / "stderr", fds[1], true);
    ::close(fds[1]);
    result.exitCode = waitCli(pid);
    result.err = readFile(folder / "stderr");
    return result;
}

CliResult runCliOnTerminal(const std::vector<std::string>& args, TerminalStream stream) {
    TempFolder folder;
    int master = -1, slave = -1;
    termios raw{};
    ::cfmakeraw(&raw);  // bytes pass as they are, no CR added before LF
    if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    CliResult result;
    const bool errors = stream == TerminalStream::Errors;
    const pid_t pid = spawn(args, {}, folder / "stdout", folder / "stderr", errors ? -1 : slave,
                            false, errors ? slave : -1);
    ::close(slave);
    std::string& shown = errors ? result.err : result.out;
    char buf[4096];
    for (;;) {
        const auto n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;  // EIO once errlog has ended and closed the terminal
        shown.append(buf, static_cast<std::size_t>(n));
    }
    ::close(master);
    result.exitCode = waitCli(pid);
    (errors ? result.out : result.err) = readFile(folder / (errors ? "stdout" : "stderr"));
    return result;
}

pid_t startCli(const std::vector<std::string>& args, const std::filesystem::path& outputFolder) {
    return spawn(args, {}, outputFolder / "stdout", outputFolder / "stderr");
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "errlog-cli-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace errlog::cli::test

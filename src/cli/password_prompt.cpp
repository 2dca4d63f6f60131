#include "cli/password_prompt.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "cli/interrupt.h"

namespace errlog::cli {

namespace {

// Turns echo off for the life of the object; the settings come back on every way out.
class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (::tcgetattr(fd_, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
        // Flushing drops what was typed ahead, which was echoed before the prompt.
        active_ = ::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~EchoOff() {
        if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
    bool active() const { return active_; }

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const auto n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a prompt nobody sees does not stop the command
        done += static_cast<std::size_t>(n);
    }
}

// Blocks Ctrl+C and SIGTERM for its life; ppoll lets them through only while it waits, so
// one that comes just before the wait still ends it instead of leaving the prompt hanging.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held{};
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
    const sigset_t& before() const { return before_; }

private:
    sigset_t before_{};
};

// One line, without its end; nullopt on end of input before anything, an error or Ctrl+C.
std::optional<std::string> readLine(int fd) {
    constexpr std::size_t kLongest = 4096;  // far past any password a table holds
    const SignalsHeld held;
    std::string line;
    for (;;) {
        if (interrupted()) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        if (::ppoll(&p, 1, nullptr, &held.before()) < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        char c = 0;
        const auto n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return line.empty() ? std::nullopt : std::optional(line);
        if (c == '\n' || c == '\r') return line;
        if (line.size() < kLongest) line += c;
    }
}

}  // namespace

std::optional<std::string> askPasswordOnTerminal(const std::string& table) {
    if (!::isatty(STDIN_FILENO)) return std::nullopt;
    std::optional<std::string> answer;
    {
        const InterruptibleReads reads;
        const EchoOff echoOff(STDIN_FILENO);
        if (!echoOff.active()) return std::nullopt;  // never read a password with echo on
        writeAll(STDERR_FILENO, "Password for " + table + ": ");
        answer = readLine(STDIN_FILENO);
    }
    // The Enter key was not echoed.
    writeAll(STDERR_FILENO, "\n");
    return answer;
}

}  // namespace errlog::cli

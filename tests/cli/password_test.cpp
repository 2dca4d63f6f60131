// Tables that want a password: --password given any number of times, and the prompt when
// none of them fits.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include "cli/commands.h"
#include "cli_runner.h"
#include "engine/engine_error.h"
#include "engine/session.h"

using namespace errlog::cli::test;
namespace cli = errlog::cli;
namespace engine = errlog::engine;

namespace {

const std::string kFixtures = ERRLOG_FIXTURES_DIR;
const std::string kSecret = kFixtures + "/paradox/pxlib/SECRET.DB";  // password "secret"
const std::string kRefused = engine::errorText(engine::code::InsufficientRights);

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
    std::vector<std::string> asked;  // the tables the prompt was asked for
};

// Runs errlog in this process with a prompt that answers `answer`.
Outcome runWithPrompt(const std::vector<std::string>& args, std::optional<std::string> answer) {
    Outcome o;
    std::ostringstream out, err;
    o.exitCode = cli::runErrlog(args, out, err, [&](const std::string& table) {
        o.asked.push_back(table);
        return answer;
    });
    o.out = out.str();
    o.err = err.str();
    return o;
}

std::vector<engine::Row> rowsOf(const std::string& table) {
    engine::Session session;
    session.registerPassword("secret");
    auto t = session.openTable(table, "PARADOX", engine::OpenMode::ReadOnly);
    std::vector<engine::Row> rows;
    for (std::uint32_t i = 0; i < t->rowCount(); ++i) rows.push_back(t->row(i));
    return rows;
}

}  // namespace

TEST(Password, PromptAnswersOnlyWhenNoPasswordGivenFits) {
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> answer;
        int exitCode;
        bool asked;
        const char* expected;  // in standard output, or in standard error on failure
    } cases[] = {
        {{"info", kSecret}, "secret", 0, true, "Encrypted   yes"},
        {{"dump", kSecret}, "secret", 0, true, "Zadnja"},
        {{"info", kSecret, "--password", "wrong"}, "secret", 0, true, "Encrypted   yes"},
        {{"info", kSecret, "--password", "wrong", "--password=secret"},
         std::nullopt,
         0,
         false,
         "Encrypted   yes"},
        {{"dump", kSecret, "--password=secret", "--password", "wrong"},
         std::nullopt,
         0,
         false,
         "Druga vrstica"},
        {{"info", kSecret}, "wrong", 1, true, kRefused.c_str()},
        {{"info", kSecret}, "", 1, true, kRefused.c_str()},
        {{"dump", kSecret}, std::nullopt, 1, true, kRefused.c_str()},
        {{"info", kFixtures + "/paradox/pxlib/ERRLOG.DB"}, "secret", 0, false, "Encrypted   no"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        const auto r = runWithPrompt(c.args, c.answer);
        EXPECT_EQ(r.exitCode, c.exitCode) << shown << r.err;
        const auto& text = c.exitCode == 0 ? r.out : r.err;
        EXPECT_NE(text.find(c.expected), std::string::npos) << shown << "\n" << text;
        ASSERT_EQ(r.asked.size(), c.asked ? 1u : 0u) << shown;
        for (const auto& asked : r.asked)
            EXPECT_NE(asked.find("SECRET.DB"), std::string::npos) << asked;
    }
}

TEST(Password, WriteCommandsAskTooAndARefusalLeavesTheTableAsItWas) {
    TempFolder folder;
    const auto table = (folder / "SECRET.DB").string();
    std::filesystem::copy_file(kSecret, table);
    std::filesystem::permissions(table, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    const auto before = readFile(table);

    auto r = runWithPrompt({"set", table, "2", "Text=Nova"}, "wrong");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(kRefused), std::string::npos) << r.err;
    EXPECT_EQ(readFile(table), before);

    r = runWithPrompt({"set", table, "2", "Text=Nova"}, "secret");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = runWithPrompt({"delete", table, "1", "--password", "secret"}, std::nullopt);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.asked.empty());
    const auto rows = rowsOf(table);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][1], engine::Value(std::string("Nova")));
}

TEST(Password, WithoutATerminalNothingIsAsked) {
    // runCli gives errlog /dev/null as standard input.
    const auto r = runCli({"info", kSecret});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(kRefused), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Password"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
}

namespace {

// errlog run on a pseudo-terminal of its own, as from an interactive shell.
class OnTerminal {
public:
    explicit OnTerminal(const std::vector<std::string>& args) {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        std::vector<std::string> argv = {ERRLOG_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            // Its own session with the terminal as controlling one, so Ctrl+C reaches it.
            ::setsid();
            ::ioctl(slave_, TIOCSCTTY, 0);
            ::dup2(slave_, 0);
            ::dup2(slave_, 1);
            ::dup2(slave_, 2);
            ::close(master_);
            ::close(slave_);
            ::execv(raw[0], raw.data());
            ::_exit(127);
        }
    }
    ~OnTerminal() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(master_);
        ::close(slave_);
    }
    OnTerminal(const OnTerminal&) = delete;
    OnTerminal& operator=(const OnTerminal&) = delete;

    // Reads until the output holds text; false when errlog ended or went silent first.
    bool waitFor(const std::string& text) {
        while (output_.find(text) == std::string::npos)
            if (!readSome()) return false;
        return true;
    }
    void type(const std::string& keys) {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
    // Waits for errlog to end and collects the rest of its output; -1 if it never ends.
    int exitCode() {
        while (!exited_)
            if (!readSome()) return -1;
        while (readSome()) {
        }
        return code_;
    }
    bool echoing() const {
        termios t{};
        ::tcgetattr(slave_, &t);
        return (t.c_lflag & ECHO) != 0;
    }
    const std::string& output() const { return output_; }

private:
    // One read of whatever arrives; only a guard against a hang, never a measured time.
    bool readSome() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
                char buffer[512];
                const auto n = ::read(master_, buffer, sizeof buffer);
                if (n > 0) {
                    output_.append(buffer, static_cast<std::size_t>(n));
                    return true;
                }
            }
            if (!exited_) {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    exited_ = true;
                    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                    return true;
                }
            } else {
                return false;  // ended, and nothing more to read
            }
        }
        return false;
    }

    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    bool exited_ = false;
    int code_ = -1;
    std::string output_;
};

}  // namespace

TEST(Password, TerminalPromptHidesTheAnswerAndRestoresEchoOnEveryWayOut) {
    const struct {
        const char* keys;
        int exitCode;
        const char* expected;
    } cases[] = {
        {"secret\n", 0, "Encrypted   yes"},
        {"wrong\n", 1, kRefused.c_str()},
        {"\x03", 130, "interrupted"},   // Ctrl+C
        {"\x04", 1, kRefused.c_str()},  // Ctrl+D: no answer
    };
    for (const auto& c : cases) {
        OnTerminal errlog({"info", kSecret});
        ASSERT_TRUE(errlog.waitFor("Password for ")) << errlog.output();
        ASSERT_TRUE(errlog.waitFor("SECRET.DB: ")) << errlog.output();
        EXPECT_FALSE(errlog.echoing());
        errlog.type(c.keys);
        EXPECT_EQ(errlog.exitCode(), c.exitCode) << c.keys << errlog.output();
        EXPECT_NE(errlog.output().find(c.expected), std::string::npos) << errlog.output();
        EXPECT_EQ(errlog.output().find("secret"), std::string::npos) << errlog.output();
        EXPECT_EQ(errlog.output().find("wrong"), std::string::npos) << errlog.output();
        EXPECT_TRUE(errlog.echoing()) << c.keys;
    }
}

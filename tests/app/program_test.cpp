// The program itself, started as a user's session starts it and ended as the session ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "engine/session.h"
#include "gui_test_support.h"

namespace errlog::app::test {
namespace {

std::string procFile(qint64 pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether the process has its own handlers for both signals.
bool catchesSessionSignals(qint64 pid) {
    const std::string status = procFile(pid, "status");
    const auto at = status.find("SigCgt:");
    if (at == std::string::npos) return false;
    const unsigned long long caught = std::stoull(status.substr(at + 7), nullptr, 16);
    const unsigned long long wanted = (1ULL << (SIGTERM - 1)) | (1ULL << (SIGHUP - 1));
    return (caught & wanted) == wanted;
}

// Waits until the handlers are there and the main thread waits for events, that is, until
// a loop (the window's or a box's) runs. Where the kernel does not tell the wait channel,
// the handlers alone are waited for.
bool waitUntilWaitingForEvents(QProcess& program) {
    const qint64 pid = program.processId();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && !program.waitForFinished(0)) {
        const std::string channel = procFile(pid, "wchan");
        if (catchesSessionSignals(pid) &&
            (channel.find("poll") != std::string::npos || channel == "0"))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(Program, TheEndOfTheSessionEndsItWithExitCodeZero) {
    struct Case {
        const char* name;
        bool sampleLog;  // else the start-up's message box is up
        int signal;
    };
    int argc = 1;
    char name[] = "app_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication core(argc, argv);
    for (const Case& c : {Case{"the window open, SIGTERM", true, SIGTERM},
                          Case{"the missing log's message up, SIGTERM", false, SIGTERM},
                          Case{"the window open, SIGHUP", true, SIGHUP}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(ui::test::driveC());
        std::filesystem::create_directories(ui::test::driveC());
        if (c.sampleLog) {
            engine::Session engine;
            ui::test::createLog(engine, "c:\\BrindleError", 3);
        }
        QProcess program;
        program.setProgram(QStringLiteral(ERRLOG_VIEW_PATH));
        // Ignored: Qt would fail to start on a platform that does not exist.
        program.setArguments({"-platform", "nosuchplatform", "-reverse"});
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.start();
        ASSERT_TRUE(program.waitForStarted(30000));
        if (!waitUntilWaitingForEvents(program)) {
            program.kill();
            program.waitForFinished();
            FAIL() << "no event loop; exit code " << program.exitCode();
        }
        ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), c.signal), 0);
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
    }
}

}  // namespace
}  // namespace errlog::app::test

// The generic failure report: which module a failure was thrown in, and where in it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <functional>
#include <stdexcept>
#include <string>

#include "app/program.h"
#include "application_testing.h"
#include "engine/engine_error.h"

namespace errlog::app::test {
namespace {

[[noreturn, gnu::noinline]] void throwNoWindow() {
    throw std::runtime_error("No window");
}

// On its way out, a failure passes a destructor that throws and catches one of its own.
[[noreturn, gnu::noinline]] void throwNoWindowPastACleanUpFailure() {
    struct CleanUp {
        ~CleanUp() {
            try {
                throw std::logic_error("clean-up");
            } catch (const std::logic_error&) {
            }
        }
    } cleanUp;
    throwNoWindow();
}

struct Report {
    QString className;
    QString module;
    std::uintptr_t offset = 0;
    QString message;
};

// The parts of a generic report's text; an empty class when the text has another form.
Report parse(const QString& text) {
    static const QRegularExpression form(
        QStringLiteral("^Exception (\\S+) in module (\\S+) at ([0-9A-F]{8})\\.\\n(.*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    const auto match = form.match(text);
    if (!match.hasMatch()) return {};
    return {match.captured(1), match.captured(2), match.captured(3).toULongLong(nullptr, 16),
            match.captured(4)};
}

Dl_info moduleOf(const void* address) {
    Dl_info info{};
    EXPECT_NE(dladdr(address, &info), 0);
    return info;
}

const void* addressOf(void (*function)()) {
    return reinterpret_cast<const void*>(function);
}

TEST_F(ApplicationTest, GenericReportNamesTheModuleAndTheOffsetOfTheThrow) {
    MessageBoxes boxes;
    Application app(argc, argv);
    // How closely the address can be checked: in the executable, whose symbols are not
    // exported, by the distance from the thrower's start; in a library by the symbol that
    // holds it, or only by the module when the throw sits in the thrower's cold part.
    enum class Place { NearTheThrowersStart, InTheThrower, InTheThrowersModule };
    struct Case {
        const char* name;
        std::function<void()> fail;
        const void* thrower;
        const char* className;
        Place place;
    };
    const Case cases[] = {
        {"the executable", throwNoWindow, addressOf(throwNoWindow), "std::runtime_error",
         Place::NearTheThrowersStart},
        {"the executable, past a clean-up that failed", throwNoWindowPastACleanUpFailure,
         addressOf(throwNoWindow), "std::runtime_error", Place::NearTheThrowersStart},
        {"the engine's library",
         [] { engine::throwFileError(engine::code::FileNotFound, "LOG.DB"); },
         reinterpret_cast<const void*>(&engine::throwFileError), "errlog::engine::EngineError",
         Place::InTheThrower},
        {"the C++ runtime", [] { (void)std::string().at(1); },
         reinterpret_cast<const void*>(&std::__throw_out_of_range_fmt), "std::out_of_range",
         Place::InTheThrowersModule},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.shown.clear();
        try {
            c.fail();
            FAIL() << "no failure";
        } catch (...) {
            EXPECT_EQ(app.reportFatalFailure(std::current_exception()), 1);
        }
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].title, "Application Error");
        const Report report = parse(boxes.shown[0].text);
        ASSERT_EQ(report.className, c.className) << boxes.shown[0].text.toStdString();

        const Dl_info thrower = moduleOf(c.thrower);
        const bool inExecutable = c.place == Place::NearTheThrowersStart;
        EXPECT_EQ(report.module, inExecutable ? QStringLiteral("app_tests")
                                              : QFileInfo(thrower.dli_fname).fileName());
        EXPECT_NE(report.offset, 0u);
        const auto* at = static_cast<const char*>(thrower.dli_fbase) + report.offset;
        EXPECT_EQ(moduleOf(at).dli_fbase, thrower.dli_fbase);
        if (c.place == Place::NearTheThrowersStart) {
            const auto* start = static_cast<const char*>(c.thrower);
            EXPECT_GT(at, start);
            EXPECT_LT(at, start + 1024);
        } else if (c.place == Place::InTheThrower) {
            EXPECT_EQ(moduleOf(at).dli_saddr, thrower.dli_saddr);
        }
    }
}

TEST_F(ApplicationTest, AFailureMadeWithoutAThrowHasNoAddress) {
    MessageBoxes boxes;
    Application app(argc, argv);
    EXPECT_EQ(app.reportFatalFailure(std::make_exception_ptr(std::runtime_error("No window"))), 1);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "Application Error");
    EXPECT_EQ(boxes.shown[0].text,
              "Exception std::runtime_error in module app_tests at 00000000.\nNo window.");
    EXPECT_TRUE(boxes.allCritical);
}

// The program entry's own path: here the failure display of FormCreate's failure fails
// itself, and that failure escapes the building of the window.
TEST_F(ApplicationTest, AFailureThatEscapesStartUpEndsTheProgramWithTheGenericReport) {
    int shown = 0;
    const ui::TForm1* building = nullptr;
    ui::test::ModalAnswers boxes([&](QDialog& box) {
        if (shown++ > 0) return int(QMessageBox::Ok);
        building = ui::Form1;
        EXPECT_EQ(box.windowTitle(), "app_tests");
        throwNoWindow();
    });
    EXPECT_EQ(runProgram(argc, argv), 1);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1].title, "Application Error");
    const Report report = parse(boxes.shown[1].text);
    EXPECT_EQ(report.className, "std::runtime_error") << boxes.shown[1].text.toStdString();
    EXPECT_EQ(report.module, "app_tests");
    EXPECT_NE(report.offset, 0u);
    EXPECT_EQ(report.message, "No window.");
    // The window was referenced while it was being built, and is not once that failed.
    EXPECT_NE(building, nullptr);
    EXPECT_EQ(ui::Form1, nullptr);
}

}  // namespace
}  // namespace errlog::app::test

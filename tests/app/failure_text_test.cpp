/*
 * Checks the two texts shown for failures: a message with its closing full stop, and the generic
 * report line.
 */
#include "app/failure_text.h"

#include <gtest/gtest.h>

namespace errlog::app {
namespace {

TEST(FailureText, FullStopIsAddedAfterCharactersAboveTheFullStop) {
    // A full stop is added only when the last character's code is above that of the full stop.
    // Letters, digits, ':', '?' and 'č' get one; '!', ',', '-', ')', a space, a newline and '.'
    // itself are at or below it and are left alone; an empty message stays empty.
    const std::pair<const char*, const char*> cases[] = {
        {"Table is busy", "Table is busy."},
        {"error 5", "error 5."},
        {"Field:", "Field:."},
        {"Discard?", "Discard?."},
        {"Napaka č", "Napaka č."},
        {"Done.", "Done."},
        {"Stop!", "Stop!"},
        {"(none)", "(none)"},
        {"trailing ", "trailing "},
        {"line\n", "line\n"},
        {"a, b,", "a, b,"},
        {"x-", "x-"},
        {"", ""},
    };
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(failureText(QString::fromUtf8(message)), QString::fromUtf8(shown)) << message;
}

TEST(FailureText, GenericReportNamesClassModuleAndAddress) {
    // The address is 8 upper-case hex digits, so 0xABC gives 00000ABC. The message follows the
    // line break under the same full-stop rule, so "Ends here." gets no second stop, and an empty
    // message leaves only the first line and its line break.
    EXPECT_EQ(genericFailureText("std::runtime_error", "errlogview", 0, "Cannot build window"),
              "Exception std::runtime_error in module errlogview at 00000000.\n"
              "Cannot build window.");
    EXPECT_EQ(genericFailureText("E", "m", 0xABC, "Ends here."),
              "Exception E in module m at 00000ABC.\nEnds here.");
    EXPECT_EQ(genericFailureText("E", "m", 0, ""), "Exception E in module m at 00000000.\n");
}

}  // namespace
}  // namespace errlog::app

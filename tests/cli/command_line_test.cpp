#include "cli/command_line.h"

#include <gtest/gtest.h>

using errlog::cli::CommandLine;

TEST(CommandLine, RepeatedOptionKeepsEveryValueInOrder) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> passwords;
        std::optional<std::string> last;
    } cases[] = {
        {{"T.DB"}, {}, std::nullopt},
        {{"T.DB", "--password", "a"}, {"a"}, "a"},
        {{"--password=a", "T.DB", "--password", "b", "--password="}, {"a", "b", ""}, ""},
        {{"--password", "--driver", "T.DB"}, {"--driver"}, "--driver"},  // a value, not an option
    };
    for (const auto& c : cases) {
        const CommandLine line(c.args, {{"--driver", true}, {"--password", true}});
        EXPECT_EQ(line.values("--password"), c.passwords) << c.args.size();
        EXPECT_EQ(line.value("--password"), c.last) << c.args.size();
        EXPECT_EQ(line.positional(), std::vector<std::string>{"T.DB"}) << c.args.size();
    }
}

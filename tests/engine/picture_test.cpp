#include "engine/picture.h"

#include <gtest/gtest.h>

using errlog::engine::Picture;

struct MatchCase {
    const char* picture;
    const char* text;
    bool matches;
};

class PictureMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(PictureMatch, WholeText) {
    const auto& c = GetParam();
    EXPECT_EQ(Picture(c.picture).matches(c.text), c.matches) << c.picture << " / " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PictureMatch,
    testing::Values(
        MatchCase{"###", "201", true}, MatchCase{"###", "20", false},
        MatchCase{"###", "2011", false}, MatchCase{"###", "2a1", false},
        MatchCase{"&&", "NY", true}, MatchCase{"&&", "ny", true}, MatchCase{"&&", "N1", false},
        MatchCase{"?~", "aB", true}, MatchCase{"@@", "#!", true}, MatchCase{"!", "x", true},
        MatchCase{"#####[-####]", "12345", true}, MatchCase{"#####[-####]", "12345-6789", true},
        MatchCase{"#####[-####]", "12345-67", false}, MatchCase{"{Yes,No}", "Yes", true},
        MatchCase{"{Yes,No}", "no", true}, MatchCase{"{Yes,No}", "Maybe", false},
        MatchCase{"[(*3{#}) ]*3{#}-*4{#}", "(555) 123-4567", true},
        MatchCase{"[(*3{#}) ]*3{#}-*4{#}", "123-4567", true},
        MatchCase{"[(*3{#}) ]*3{#}-*4{#}", "(55) 123-4567", false}, MatchCase{"*#", "", true},
        MatchCase{"*#", "0123456789", true}, MatchCase{"*#", "12a", false},
        MatchCase{"*!", "anything Čšž", true}, MatchCase{"&*?", "Ljubljana", true},
        MatchCase{";#;*#", "#*5", true}, MatchCase{";#;*#", "1*5", false},
        MatchCase{"*2{ab}", "abab", true}, MatchCase{"*2{ab}", "ab", false},
        MatchCase{"*0#x", "x", true}, MatchCase{"Č&", "čd", true}, MatchCase{"", "", true},
        MatchCase{"", "x", false}));

TEST(Picture, MalformedPicturesAreFlaggedAndMatchNothing) {
    for (const char* bad : {"[##", "{a,b", "##]", "#;", "*", "*300#", "\xff"}) {
        Picture p(bad);
        EXPECT_FALSE(p.valid()) << bad;
        EXPECT_FALSE(p.matches("")) << bad;
        EXPECT_FALSE(p.type("", '1').has_value()) << bad;
    }
}

TEST(Picture, DeepNestingIsRefusedNotOverflowed) {
    std::string deep(5000, '[');
    deep += std::string(5000, ']');
    EXPECT_FALSE(Picture(deep).valid());
}

struct TypeCase {
    const char* picture;
    const char* before;
    char32_t typed;
    const char* after;  // nullptr: refused
};

class PictureTyping : public testing::TestWithParam<TypeCase> {};

TEST_P(PictureTyping, ConvertsFillsOrRefuses) {
    const auto& c = GetParam();
    auto result = Picture(c.picture).type(c.before, c.typed);
    if (c.after == nullptr) {
        EXPECT_FALSE(result.has_value()) << c.picture << " / " << c.before;
    } else {
        ASSERT_TRUE(result.has_value()) << c.picture << " / " << c.before;
        EXPECT_EQ(*result, c.after);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PictureTyping,
    testing::Values(TypeCase{"###", "", U'7', "7"}, TypeCase{"###", "", U'x', nullptr},
                    TypeCase{"###", "123", U'4', nullptr}, TypeCase{"&&", "", U'n', "N"},
                    TypeCase{"&&", "N", U'č', "NČ"}, TypeCase{"~", "", U'Ž', "ž"},
                    TypeCase{"{Yes,No}", "", U'y', "Yes"}, TypeCase{"{Yes,No}", "", U'N', "No"},
                    TypeCase{"{Yes,No}", "", U'x', nullptr},
                    TypeCase{"###-####", "12", U'3', "123-"},
                    TypeCase{"#####[-####]", "1234", U'5', "12345"},
                    TypeCase{"#####[-####]", "12345", U'-', "12345-"},
                    TypeCase{"(###)", "", U'5', "(5"}, TypeCase{"(###)", "(12", U'3', "(123)"},
                    TypeCase{"##", "x", U'1', nullptr}));

TEST(Picture, PrefixesOfMatchingTextsAreAccepted) {
    Picture p("[(*3{#}) ]*3{#}-*4{#}");
    EXPECT_TRUE(p.acceptsPrefix(""));
    EXPECT_TRUE(p.acceptsPrefix("(55"));
    EXPECT_TRUE(p.acceptsPrefix("123-45"));
    EXPECT_FALSE(p.acceptsPrefix("12a"));
    EXPECT_FALSE(p.acceptsPrefix("123-45678"));
}

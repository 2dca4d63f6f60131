#include "cli/value_format.h"

#include <gtest/gtest.h>

#include <string>

#include "cli/text_scan.h"

using namespace errlog::cli;

namespace {

std::string json(std::string_view text) {
    std::string out;
    appendJsonString(out, text);
    return out;
}

}  // namespace

// Control characters are C0, DEL and C1 (U+0080 to U+009F, lead byte 0xC2); other letters
// after 0xC2, such as a no-break space, are text.
TEST(ValueFormat, ControlCharactersAreEscapedAsJsonWritesThem) {
    struct Case {
        std::string text, escaped;
    };
    const Case cases[] = {
        {"plain čšž", "plain čšž"},
        {"\x1b[31mred\x1b[0m", "\\u001b[31mred\\u001b[0m"},
        {"a\tb\r\nc\b\f", "a\\tb\\r\\nc\\b\\f"},
        {std::string("nul\0end", 7), "nul\\u0000end"},
        {"del\x7f", "del\\u007f"},
        {"csi\xc2\x9b"
         "2J nel\xc2\x85",
         "csi\\u009b2J nel\\u0085"},
        {"nbsp\xc2\xa0 deg\xc2\xb0", "nbsp\xc2\xa0 deg\xc2\xb0"},
        {"cut\xc2", "cut\xc2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withControlsEscaped(c.text), c.escaped) << c.escaped;
        EXPECT_EQ(json(c.text), "\"" + c.escaped + "\"") << c.escaped;
    }
    EXPECT_EQ(json("say \"hi\" \\ \x1b"), R"("say \"hi\" \\ \u001b")");
}

// Texts are searched sixteen bytes at a time: every position of a block and of the tail.
TEST(ValueFormat, SpecialBytesAreFoundAtAnyPosition) {
    for (std::size_t length : {1u, 15u, 16u, 17u, 40u}) {
        for (std::size_t at = 0; at < length; ++at) {
            std::string text(length, 'a');
            for (const char c : {',', '"', '\r', '\n'}) {
                text[at] = c;
                EXPECT_EQ(findCsvSpecial(text), at) << length << " " << at << " " << int(c);
            }
            text[at] = '\x1f';
            EXPECT_EQ(findControl(text), at);
            EXPECT_EQ(findCsvSpecial(text), length);
            text[at] = '\xc5';  // a letter's lead byte is none of them
            EXPECT_EQ(findControl(text, at + 1), length);
        }
    }
}

TEST(ValueFormat, JsonSpecialBytesAreMarkedAtAnyPositionOfABlock) {
    for (std::size_t at = 0; at < 16; ++at) {
        std::string block(16, 'a');
        for (const char c : {'"', '\\', '\x01', '\x7f', '\xc2'}) {
            block[at] = c;
            EXPECT_EQ(jsonSpecialMask(block.data()), 1u << at) << at << " " << int(c);
        }
        block[at] = '\xc5';
        EXPECT_EQ(jsonSpecialMask(block.data()), 0u) << at;
    }
}

// Long texts are escaped sixteen bytes at a time: every escape at every place of a block,
// two in a row, a two-byte C1 control across the end of a block, and texts that grow six
// times over, far past what is escaped before it is handed on.
TEST(ValueFormat, JsonEscapesAtAnyPositionOfLongTexts) {
    struct Case {
        std::string bytes, escaped;
    };
    const Case cases[] = {
        {"\"", "\\\""},      {"\\", "\\\\"},          {"\r\n", "\\r\\n"},
        {"\x01", "\\u0001"}, {"\xc2\x85", "\\u0085"}, {"\xc2\xa0", "\xc2\xa0"},
    };
    for (std::size_t length : {2u, 15u, 16u, 17u, 31u, 32u, 33u, 47u}) {
        for (std::size_t at = 0; at + 2 <= length; ++at) {
            for (const Case& c : cases) {
                std::string text(length, 'a');
                text.replace(at, c.bytes.size(), c.bytes);
                const std::string expected = "\"" + std::string(at, 'a') + c.escaped +
                                             std::string(length - at - c.bytes.size(), 'a') + "\"";
                EXPECT_EQ(json(text), expected) << length << " " << at << " " << c.escaped;
            }
        }
    }
    for (std::size_t length : {681u, 682u, 5000u}) {
        std::string escaped;
        for (std::size_t i = 0; i < length; ++i) escaped += "\\u0001";
        EXPECT_EQ(json(std::string(length, '\x01') + "z"), "\"" + escaped + "z\"") << length;
    }
}

#include "engine/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace errlog::engine;

namespace {

struct CentralEuropeanCase {
    int page;
    std::string bytes;  // "Čšž Ćđ ŘŮ" in that page
};

class CentralEuropeanText : public testing::TestWithParam<CentralEuropeanCase> {};

}  // namespace

TEST_P(CentralEuropeanText, RoundTripsThroughThePage) {
    const std::string text = "Čšž Ćđ ŘŮ";
    const CodePage page(GetParam().page);
    EXPECT_EQ(page.toUtf8(GetParam().bytes), text);
    EXPECT_EQ(page.fromUtf8(text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    CodePage, CentralEuropeanText,
    testing::Values(CentralEuropeanCase{1250, "\xC8\x9A\x9E \xC6\xF0 \xD8\xD9"},
                    CentralEuropeanCase{852, "\xAC\xE7\xA7 \x8F\xD0 \xFC\xDE"}));

TEST(CodePage, EveryByteWithACharacterComesBackUnchanged) {
    for (const int number : {437, 850, 852, 1250, 1252}) {
        const CodePage page(number);
        for (int b = 0; b < 256; ++b) {
            const std::string byte(1, static_cast<char>(b));
            const std::string text = page.toUtf8(byte);
            if (text == "\xEF\xBF\xBD") continue;
            EXPECT_EQ(page.fromUtf8(text), byte) << "page " << number << " byte " << b;
        }
    }
}

TEST(CodePage, RefusesCharactersThePageCannotHold) {
    const CodePage dos(437);
    EXPECT_EQ(dos.fromUtf8("caf\xC3\xA9"), std::string("caf\x82"));
    EXPECT_EQ(dos.fromUtf8("\xC4\x8C"), std::nullopt);             // Č
    EXPECT_EQ(dos.fromUtf8("ok \xE2\x82\xAC"), std::nullopt);      // €
    EXPECT_EQ(dos.fromUtf8("\xF0\x9F\x98\x80"), std::nullopt);     // outside the BMP
    EXPECT_EQ(CodePage(1250).fromUtf8("\xC3\xA5"), std::nullopt);  // å
}

TEST(CodePage, RefusesMalformedUtf8) {
    const CodePage page(1252);
    for (const std::string bad : {"\xC3", "a\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                                  "\xF4\x90\x80\x80", "\xFF", "\xE2\x82"}) {
        EXPECT_EQ(page.fromUtf8(bad), std::nullopt) << testing::PrintToString(bad);
    }
    EXPECT_EQ(page.fromUtf8(""), std::string());
}

TEST(CodePage, ByteWithoutCharacterReadsAsReplacement) {
    const CodePage page(1252);
    EXPECT_EQ(page.toUtf8("a\x81z"), "a\xEF\xBF\xBDz");
    // The replacement is not a character of the page, so it is not written back.
    EXPECT_EQ(page.fromUtf8("\xEF\xBF\xBD"), std::nullopt);
}

TEST(CodePage, ZeroAndUnknownPagesReadAs1252) {
    for (const int number : {0, 99999, -5}) {
        const CodePage page(number);
        EXPECT_EQ(page.number(), 1252);
        EXPECT_EQ(page.toUtf8("\x80\x8A"), "\xE2\x82\xAC\xC5\xA0");  // € Š
    }
    EXPECT_EQ(CodePage(852).number(), 852);
}

TEST(CodePage, KeepsEmbeddedNulsAndControlBytes) {
    const CodePage page(850);
    const std::string bytes("a\0b\x01", 4);
    EXPECT_EQ(page.toUtf8(bytes), bytes);
    EXPECT_EQ(page.fromUtf8(bytes), bytes);
}

// Text is read a word at a time and converted in chunks of 64 bytes; each byte alone takes
// the plainest path. Letters outside ASCII at every place of short texts, and of long ones
// across their chunks' edges, side by side, first, last and alone, in texts that end
// anywhere in their last chunks. The same again into one string reused from text to text.
TEST(CodePage, TextReadsAsItsBytesDoOneByOne) {
    std::vector<std::string> texts;
    for (std::size_t length = 1; length <= 20; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            std::string t(length, 'a');
            t[at] = '\x8A';
            texts.push_back(t);
        }
    }
    constexpr std::size_t kLength = 150;  // two chunks and part of a third
    for (std::size_t at = 0; at < kLength; ++at) {
        std::string t(kLength, 'a');
        t[at] = '\x8A';
        texts.push_back(t);
        t[(at + 1) % kLength] = '\xE8';
        texts.push_back(t);
        texts.push_back(t.substr(0, at + 1));
    }
    std::string every;
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    texts.push_back(every + every);
    texts.push_back(std::string(37, '\x9A'));
    // One letter every `gap` bytes, over a length no run size divides.
    for (std::size_t gap = 1; gap < 24; ++gap) {
        std::string t;
        for (std::size_t i = 0; i < 1001; ++i)
            t += i % gap == 0 ? '\x8E' : static_cast<char>('A' + i % 26);
        texts.push_back(t);
    }
    for (const int number : {437, 852, 1250, 1252}) {
        const CodePage page(number);
        std::string reused;
        for (const auto& t : texts) {
            std::string oneByOne;
            for (const char c : t) oneByOne += page.toUtf8(std::string(1, c));
            EXPECT_EQ(page.toUtf8(t), oneByOne) << "page " << number << " text of " << t.size();
            page.toUtf8(t, reused);
            EXPECT_EQ(reused, oneByOne) << "page " << number << " text of " << t.size();
        }
    }
}

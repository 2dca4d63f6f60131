// Text stored in a table's code page: the quick path for runs of ASCII gives exactly what
// the code page's own conversion gives, refusals included.

#include <gtest/gtest.h>

#include <string>

#include "engine/codepage.h"
#include "engine/paradox/field_codec.h"

namespace errlog::engine::paradox {
namespace {

TEST(StoreText, AgreesWithTheCodePage) {
    const std::string texts[] = {
        "",
        "plain ASCII, longer than eight bytes\r\n",
        "Šumnik čšž in ĐĆ",
        "Caption=Shrani\r\nHint=Shrani spremembe (Ctrl+S)\r\nLeft=128 Top=5 Črka Ž",
        "12345678Ž12345678ž1234567č",  // around the eight-byte steps
        "abc\xC4",                     // a sequence cut at the end
        "abc\xC4"
        "def",  // cut by an ASCII byte
        "\x8F"
        "abc",  // a continuation byte alone
        "Жук",  // not in the Central European pages
        "smile \xF0\x9F\x98\x80 end",
        std::string("NUL\0inside", 10),
    };
    for (const int number : {1250, 852, 437, 1252, 864}) {
        const CodePage page(number);
        const bool kept = keepsAscii(page);
        SCOPED_TRACE(number);
        for (const auto& text : texts) {
            SCOPED_TRACE(text);
            const auto expected = page.fromUtf8(text);
            Bytes stored = {1, 2, 3};
            ASSERT_EQ(storeText(text, page, kept, stored), expected.has_value());
            if (expected) {
                EXPECT_EQ(std::string(stored.begin(), stored.end()), *expected);
            }
        }
    }
}

TEST(StoreText, KnowsWhichPagesKeepAscii) {
    EXPECT_TRUE(keepsAscii(CodePage(1250)));
    EXPECT_TRUE(keepsAscii(CodePage(437)));
    // Code page 864 has its own percent sign where ASCII has '%'.
    const CodePage arabic(864);
    if (arabic.number() == 864) {
        EXPECT_FALSE(keepsAscii(arabic));
    }
}

}  // namespace
}  // namespace errlog::engine::paradox

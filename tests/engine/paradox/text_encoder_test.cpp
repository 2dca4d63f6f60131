// Text stored in a table's code page through the encoder made for many rows: exactly what
// the code page's own conversion gives, refusals included.

#include "engine/paradox/text_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/codepage.h"

namespace errlog::engine::paradox {
namespace {

TEST(TextEncoder, AgreesWithTheCodePage) {
    std::string everyLetter;
    for (int b = 0x20; b <= 0xFF; ++b) everyLetter += static_cast<char>(b);
    const std::string texts[] = {
        "",
        "plain ASCII, longer than eight bytes\r\n",
        "Šumnik čšž in ĐĆ",
        "Caption=Shrani\r\nHint=Shrani spremembe (Ctrl+S)\r\nLeft=128 Top=5 Črka Ž",
        "12345678Ž12345678ž1234567č",  // around the eight-byte steps
        "„Narekovaji“ – in €",         // three-byte characters the page holds
        "abc\xC4",                     // a sequence cut at the end
        "abc\xC4-def",                 // cut by an ASCII byte
        "\xC4\xC4\x8D",
        "\x8F-abc",  // a continuation byte alone
        "\xC1\x81",  // an overlong form
        "Жук",       // not in the Central European pages
        "smile \xF0\x9F\x98\x80 end",
        std::string("NUL\0inside", 10),
    };
    for (const int number : {1250, 852, 437, 1252, 864}) {
        const CodePage page(number);
        const TextEncoder encoder(page);
        SCOPED_TRACE(number);
        // Every character of the page, as its own conversion gives it, and the cases above.
        std::vector<std::string> cases(std::begin(texts), std::end(texts));
        cases.push_back(page.toUtf8(everyLetter));
        for (const auto& text : cases) {
            SCOPED_TRACE(text);
            const auto expected = page.fromUtf8(text);
            Bytes stored = {1, 2, 3};
            ASSERT_EQ(encoder.encode(text, stored), expected.has_value());
            if (expected) {
                EXPECT_EQ(std::string(stored.begin(), stored.end()), *expected);
            }
        }
    }
}

}  // namespace
}  // namespace errlog::engine::paradox

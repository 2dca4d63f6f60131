#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace errlog::engine {

// Converts text between a table's code page and UTF-8 (437, 850, 852, 1250, 1252 and the
// other single-byte DOS and Windows code pages that iconv knows). Code page 0 is read as 1252.
class CodePage {
public:
    explicit CodePage(int number);
    ~CodePage();
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    // The page actually used: 1252 for 0 and for pages this system cannot convert.
    int number() const { return number_; }
    // Never fails: a byte with no character becomes U+FFFD.
    std::string toUtf8(std::string_view bytes) const;
    // The same into out, whose memory is reused: text read row after row allocates nothing
    // once out has grown.
    void toUtf8(std::string_view bytes, std::string& out) const;
    // nullopt when the text holds a character the code page cannot hold, or is not UTF-8.
    std::optional<std::string> fromUtf8(std::string_view utf8) const;

private:
    int number_;
    char32_t toUnicode_[256];
    // UTF-8 of each byte, so reading text costs one table lookup per byte.
    char utf8_[256][4];
    unsigned char utf8Size_[256];
    bool asciiIdentity_ = false;  // bytes below 0x80 stand for the same ASCII characters
    // (code point, byte) sorted by code point, for writing.
    std::vector<std::pair<char32_t, unsigned char>> fromUnicode_;
};

}  // namespace errlog::engine

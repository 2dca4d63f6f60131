#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/codepage.h"
#include "engine/value.h"

namespace errlog::engine::paradox {

// Text from UTF-8 into a table's code page, as CodePage::fromUtf8 does it, made for many
// values in a row: runs of ASCII are copied as they are and the page's two-byte characters
// (the Central European letters) are found in a table built once.
class TextEncoder {
public:
    explicit TextEncoder(const CodePage& codePage);

    // out holds the stored bytes, whatever it held before. false when the text is not UTF-8
    // or holds a character the page cannot.
    bool encode(std::string_view utf8, Bytes& out) const;

private:
    const CodePage& codePage_;
    bool asciiKept_ = false;                    // bytes below 0x80 stand for the same characters
    std::array<std::uint8_t, 0x800> byteOf_{};  // U+0080..U+07FF -> byte, 0 = none
};

}  // namespace errlog::engine::paradox

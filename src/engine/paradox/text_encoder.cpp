#include "engine/paradox/text_encoder.h"

#include <bit>
#include <cstring>
#include <string>

#include "engine/utf8.h"

namespace errlog::engine::paradox {

TextEncoder::TextEncoder(const CodePage& codePage) : codePage_(codePage) {
    std::string ascii(127, '\0');
    for (std::size_t i = 0; i < ascii.size(); ++i) ascii[i] = static_cast<char>(i + 1);
    const auto stored = codePage.fromUtf8(ascii);
    asciiKept_ = stored && *stored == ascii;
    // Where two bytes stand for one character, the lower one is written, as fromUtf8 does.
    for (int b = 0x80; b <= 0xFF; ++b) {
        const std::string text = codePage.toUtf8(std::string(1, static_cast<char>(b)));
        std::size_t pos = 0;
        const char32_t cp = nextCodePoint(text, pos);
        if (cp >= 0x80 && cp < byteOf_.size() && byteOf_[cp] == 0)
            byteOf_[cp] = static_cast<std::uint8_t>(b);
    }
}

bool TextEncoder::encode(std::string_view utf8, Bytes& out) const {
    if (!asciiKept_) {
        const auto stored = codePage_.fromUtf8(utf8);
        if (!stored) return false;
        out.assign(stored->begin(), stored->end());
        return true;
    }
    // A character never takes more bytes in the page than in UTF-8.
    out.resize(utf8.size());
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    std::size_t done = 0;
    for (std::size_t pos = 0; pos < utf8.size();) {
        // The run of ASCII ends at the first byte with its top bit set, eight bytes a look.
        std::size_t end = pos;
        for (std::uint64_t eight; end + 8 <= utf8.size(); end += 8) {
            std::memcpy(&eight, utf8.data() + end, 8);
            if ((eight & kHighBits) != 0) {
                if constexpr (std::endian::native == std::endian::little)
                    end += static_cast<std::size_t>(std::countr_zero(eight & kHighBits)) / 8;
                break;
            }
        }
        while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) < 0x80) ++end;
        std::memcpy(out.data() + done, utf8.data() + pos, end - pos);
        done += end - pos;
        if (end == utf8.size()) break;

        pos = end;
        const char32_t cp = nextCodePoint(utf8, pos);
        if (cp == InvalidCodePoint) return false;
        if (cp < byteOf_.size()) {
            if (byteOf_[cp] == 0) return false;
            out[done++] = byteOf_[cp];
            continue;
        }
        const auto stored = codePage_.fromUtf8(utf8.substr(end, pos - end));
        if (!stored || stored->size() != 1) return false;
        out[done++] = static_cast<std::uint8_t>((*stored)[0]);
    }
    out.resize(done);
    return true;
}

}  // namespace errlog::engine::paradox

#include "engine/unicode_text.h"

#include "engine/utf8.h"

namespace errlog::engine {

std::optional<std::u32string> decodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t ch = nextCodePoint(text, i);
        if (ch == InvalidCodePoint) return std::nullopt;
        out.push_back(ch);
    }
    return out;
}

std::string encodeUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t ch : text) appendUtf8(out, ch);
    return out;
}

namespace {

// In Latin Extended-A most letters come in pairs, upper case first; in two runs the lower
// case comes first, and a few code points have no partner.
bool latinExtendedUpperFirst(char32_t ch) {
    return !((ch >= 0x139 && ch <= 0x148) || (ch >= 0x179 && ch <= 0x17E));
}
bool latinExtendedPaired(char32_t ch) {
    return ch >= 0x100 && ch <= 0x17E && ch != 0x130 && ch != 0x131 && ch != 0x138 && ch != 0x149 &&
           ch != 0x178;
}

}  // namespace

bool isLetter(char32_t ch) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) return true;
    if (ch >= 0xC0 && ch <= 0xFF) return ch != 0xD7 && ch != 0xF7;
    if (ch >= 0x100 && ch <= 0x17F) return true;
    if (ch >= 0x386 && ch <= 0x3CE) return ch != 0x387 && ch != 0x38B && ch != 0x38D;
    return ch >= 0x400 && ch <= 0x45F;
}

char32_t toUpper(char32_t ch) {
    if (ch >= 'a' && ch <= 'z') return ch - 0x20;
    if (ch >= 0xE0 && ch <= 0xFE && ch != 0xF7) return ch - 0x20;
    if (ch == 0xFF) return 0x178;
    if (latinExtendedPaired(ch)) {
        const bool odd = ch % 2 == 1;
        const bool lower = latinExtendedUpperFirst(ch) ? odd : !odd;
        return lower ? ch - 1 : ch;
    }
    if (ch >= 0x3B1 && ch <= 0x3C9 && ch != 0x3C2) return ch - 0x20;
    if (ch >= 0x430 && ch <= 0x44F) return ch - 0x20;
    if (ch >= 0x450 && ch <= 0x45F) return ch - 0x50;
    return ch;
}

char32_t toLower(char32_t ch) {
    if (ch >= 'A' && ch <= 'Z') return ch + 0x20;
    if (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7) return ch + 0x20;
    if (ch == 0x178) return 0xFF;
    if (latinExtendedPaired(ch)) {
        const bool odd = ch % 2 == 1;
        const bool upper = latinExtendedUpperFirst(ch) ? !odd : odd;
        return upper ? ch + 1 : ch;
    }
    if (ch >= 0x391 && ch <= 0x3A9) return ch + 0x20;
    if (ch >= 0x410 && ch <= 0x42F) return ch + 0x20;
    if (ch >= 0x400 && ch <= 0x40F) return ch + 0x50;
    return ch;
}

}  // namespace errlog::engine

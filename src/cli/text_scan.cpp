/*
 * Finds the bytes that CSV quoting and JSON escaping care about, and the control characters. Each
 * byte class has a one-byte test and, under SSE2, a sixteen-byte test that sets a lane to all ones
 * where a byte matches. findFirst runs the sixteen-byte test over whole chunks and the one-byte
 * test over the rest, so both paths report the same position. findControl only finds candidates:
 * isControlAt decides whether a 0xC2 really starts a C1 control.
 */
#include "cli/text_scan.h"

#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace errlog::cli {

namespace {

#if defined(__SSE2__)
__m128i equal(__m128i bytes, char c) {
    return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c));
}
#endif

// Each class of byte says whether it takes one byte, and (with SSE2) which of sixteen.
struct Control {
    static constexpr bool byte(unsigned char c) { return c < 0x20 || c == 0x7F || c == 0xC2; }
#if defined(__SSE2__)
    static __m128i block(__m128i bytes) {
        // SSE2 has no unsigned byte compare: min(b, 0x1F) equals b just when b is at most 0x1F,
        // e.g. 0x1B stays 0x1B while 0x41 becomes 0x1F.
        const __m128i c0 = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
        return _mm_or_si128(c0, _mm_or_si128(equal(bytes, 0x7F), equal(bytes, '\xC2')));
    }
#endif
};

// Short texts, most of a row's, are looked at a byte at a time: one look-up each.
template <typename IsSpecial>
constexpr std::array<bool, 256> byteTable(IsSpecial isSpecial) {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c) table[static_cast<std::size_t>(c)] = isSpecial(c);
    return table;
}

constexpr auto CsvSpecialBytes =
    byteTable([](int c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; });

constexpr auto JsonSpecialBytes = byteTable(
    [](int c) { return c == '"' || c == '\\' || Control::byte(static_cast<unsigned char>(c)); });

struct CsvSpecial {
    static bool byte(unsigned char c) { return CsvSpecialBytes[c]; }
#if defined(__SSE2__)
    static __m128i block(__m128i bytes) {
        return _mm_or_si128(_mm_or_si128(equal(bytes, ','), equal(bytes, '"')),
                            _mm_or_si128(equal(bytes, '\r'), equal(bytes, '\n')));
    }
#endif
};

struct JsonSpecial {
    static bool byte(unsigned char c) { return JsonSpecialBytes[c]; }
#if defined(__SSE2__)
    static __m128i block(__m128i bytes) {
        return _mm_or_si128(Control::block(bytes),
                            _mm_or_si128(equal(bytes, '"'), equal(bytes, '\\')));
    }
#endif
};

template <typename Class>
std::size_t findFirst(std::string_view text, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
#if defined(__SSE2__)
    // Only whole sixteen-byte chunks are loaded, so no load reads past the text; the last up to
    // fifteen bytes fall to the byte loop.
    for (; at + 16 <= n; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        const auto found = static_cast<unsigned>(_mm_movemask_epi8(Class::block(bytes)));
        // Bit i of the mask is byte i of the chunk, and the lowest set bit is the first match,
        // e.g. 0b1000 gives at + 3.
        if (found != 0) return at + static_cast<std::size_t>(std::countr_zero(found));
    }
#endif
    for (; at < n; ++at)
        if (Class::byte(p[at])) return at;
    // Also returned when from is at or past the end.
    return n;
}

}  // namespace

std::size_t findCsvSpecial(std::string_view text, std::size_t from) {
    return findFirst<CsvSpecial>(text, from);
}

unsigned jsonSpecialMask(const char* sixteen) {
#if defined(__SSE2__)
    // All sixteen bytes are read, so the caller must supply that many readable bytes, padding a
    // short tail.
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sixteen));
    return static_cast<unsigned>(_mm_movemask_epi8(JsonSpecial::block(bytes)));
#else
    unsigned mask = 0;
    for (unsigned i = 0; i < 16; ++i)
        if (JsonSpecial::byte(static_cast<unsigned char>(sixteen[i]))) mask |= 1u << i;
    return mask;
#endif
}

std::size_t findControl(std::string_view text, std::size_t from) {
    return findFirst<Control>(text, from);
}

bool isControlAt(std::string_view text, std::size_t at, std::size_t& length) {
    const auto c = static_cast<unsigned char>(text[at]);
    length = 1;
    if (c < 0x20 || c == 0x7F) return true;
    if (c != 0xC2 || at + 1 >= text.size()) return false;
    const auto next = static_cast<unsigned char>(text[at + 1]);
    length = 2;
    // E.g. C2 85, which is U+0085, is a control of length 2; C2 A0, which is U+00A0, is not a
    // control.
    return next >= 0x80 && next <= 0x9F;
}

}  // namespace errlog::cli

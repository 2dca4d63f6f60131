#include "engine/codepage.h"

#include <iconv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/utf8.h"

namespace errlog::engine {

namespace {

constexpr char32_t Replacement = 0xFFFD;

// Windows 1252 is built in so text stays readable where iconv has no conversion modules.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

void fillCp1252(char32_t (&table)[256]) {
    for (int b = 0; b < 256; ++b) table[b] = static_cast<char32_t>(b);
    for (int b = 0x80; b < 0xA0; ++b) table[b] = Cp1252High[b - 0x80];
}

// Asks iconv for each of the 256 bytes on its own; false when the page is unknown here.
bool fillFromIconv(int number, char32_t (&table)[256]) {
    const std::string name = "CP" + std::to_string(number);
    iconv_t cd = iconv_open("UTF-32LE", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    for (int b = 0; b < 256; ++b) {
        char in[1] = {static_cast<char>(b)};
        unsigned char out[8] = {};
        char* inPtr = in;
        char* outPtr = reinterpret_cast<char*>(out);
        std::size_t inLeft = 1;
        std::size_t outLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        // Exactly one character must come out; lead bytes of multi-byte pages do not.
        if (done == static_cast<std::size_t>(-1) || inLeft != 0 || sizeof out - outLeft != 4) {
            table[b] = Replacement;
            continue;
        }
        const char32_t cp = static_cast<char32_t>(out[0]) | static_cast<char32_t>(out[1]) << 8 |
                            static_cast<char32_t>(out[2]) << 16 |
                            static_cast<char32_t>(out[3]) << 24;
        table[b] = cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? Replacement : cp;
    }
    iconv_close(cd);
    return true;
}

}  // namespace

CodePage::CodePage(int number) : number_(number == 0 ? 1252 : number) {
    if (number_ < 0 || !fillFromIconv(number_, toUnicode_)) {
        number_ = 1252;
        if (!fillFromIconv(number_, toUnicode_)) fillCp1252(toUnicode_);
    }
    fromUnicode_.reserve(256);
    for (int b = 0; b < 256; ++b) {
        std::memset(utf8_[b], 0, sizeof utf8_[b]);
        utf8Size_[b] = static_cast<unsigned char>(encodeUtf8(toUnicode_[b], utf8_[b]));
        if (toUnicode_[b] != Replacement)
            fromUnicode_.emplace_back(toUnicode_[b], static_cast<unsigned char>(b));
    }
    // Sorting the pairs puts the lowest byte first where two bytes share a character.
    std::sort(fromUnicode_.begin(), fromUnicode_.end());
    asciiIdentity_ = true;
    for (char32_t b = 0; b < 0x80; ++b) asciiIdentity_ = asciiIdentity_ && toUnicode_[b] == b;
}

CodePage::~CodePage() = default;

namespace {

// The top bit of each of eight bytes: clear in all of them for ASCII.
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
// Text is converted 64 bytes at a time; a chunk may be read and written a chunk past its end.
constexpr std::size_t kChunk = 64;
constexpr std::size_t kSlack = kChunk;

// Eight bytes as a word whose lowest byte is the first.
std::uint64_t loadEight(const char* p) {
    std::uint64_t eight;
    std::memcpy(&eight, p, 8);
    if constexpr (std::endian::native == std::endian::big) eight = __builtin_bswap64(eight);
    return eight;
}

std::uint64_t loadFour(const char* p) {
    std::uint32_t four;
    std::memcpy(&four, p, 4);
    if constexpr (std::endian::native == std::endian::big) four = __builtin_bswap32(four);
    return four;
}

// One bit for each of sixteen bytes, set where the byte is not ASCII.
std::uint64_t highSixteen(const char* p) {
#if defined(__SSE2__)
    return static_cast<std::uint16_t>(
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
#else
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < 16; i += 8) {
        // The multiplication gathers the top bits of the eight bytes into the top byte.
        const std::uint64_t tops = (loadEight(p + i) & kHighBits) >> 7;
        mask |= (tops * 0x0102040810204080ull >> 56) << i;
    }
    return mask;
#endif
}

// Where the first byte outside ASCII stands, or n. Sixteen bytes are looked at in a step,
// the last ones and short texts in steps that overlap, so no byte is looked at on its own.
std::size_t asciiPrefix(const char* p, std::size_t n) {
    if (n >= 16) {
        for (std::size_t from = 0; from + 16 <= n; from += 16)
            if (const auto high = highSixteen(p + from))
                return from + static_cast<std::size_t>(std::countr_zero(high));
        const auto high = highSixteen(p + n - 16);
        return high == 0 ? n : n - 16 + static_cast<std::size_t>(std::countr_zero(high));
    }
    std::uint64_t high = 0;
    std::size_t from = 0;
    if (n >= 8) {
        high = loadEight(p) & kHighBits;
        if (high == 0) {
            from = n - 8;
            high = loadEight(p + from) & kHighBits;
        }
    } else if (n >= 4) {
        // Bytes n - 4 to 3 are read twice: only a first byte outside ASCII is looked for.
        high = (loadFour(p) | loadFour(p + n - 4) << 32) & kHighBits;
        if (high != 0 && (high & 0xFFFFFFFFu) == 0) {
            from = n - 4;
            high >>= 32;
        }
    } else if (n > 0) {
        for (std::size_t i = 0; i < n; ++i)
            if (static_cast<unsigned char>(p[i]) >= 0x80) return i;
        return n;
    }
    return high == 0 ? n : from + static_cast<std::size_t>(std::countr_zero(high)) / 8;
}

// One bit for each byte of a chunk, set where the byte is not ASCII.
std::uint64_t highBytes(const char* chunk) {
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < kChunk; i += 16) mask |= highSixteen(chunk + i) << i;
    return mask;
}

// Copies a run of ASCII, never longer than a chunk, as a whole chunk: a copy of the run's own
// length would branch on it, and that branch would be mispredicted for most runs.
void copyRun(const char* from, char* to) {
    std::memcpy(to, from, kChunk);
}

// Converts a chunk, which may be read a chunk past its end, with the page's UTF-8 of each
// byte. Each step goes from one letter outside ASCII to the next, both found in the chunk's
// mask, and copies the ASCII between them whole: no step waits for what the one before read.
char* convertChunk(const char* chunk, char* out, const char (*utf8)[4],
                   const unsigned char* utf8Size) {
    std::uint64_t high = highBytes(chunk);
    std::size_t at = 0;
    while (high != 0) {
        const auto next = static_cast<std::size_t>(std::countr_zero(high));
        copyRun(chunk + at, out);
        out += next - at;
        const auto b = static_cast<unsigned char>(chunk[next]);
        std::memcpy(out, utf8[b], 4);
        out += utf8Size[b];
        at = next + 1;
        high &= high - 1;
    }
    copyRun(chunk + at, out);
    return out + (kChunk - at);
}

}  // namespace

std::string CodePage::toUtf8(std::string_view bytes) const {
    std::string text;
    toUtf8(bytes, text);
    // A value kept on its own gives back the room the conversion set aside.
    if (text.capacity() > text.size() + kSlack) text.shrink_to_fit();
    return text;
}

void CodePage::toUtf8(std::string_view bytes, std::string& text) const {
    const char* in = bytes.data();
    const char* const end = in + bytes.size();
    // Most stored text is plain ASCII, which every page here keeps as it is.
    const std::size_t ascii = asciiIdentity_ ? asciiPrefix(in, bytes.size()) : 0;
    if (ascii == bytes.size()) {
        text.assign(bytes);
        return;
    }
    // Converted straight into the string, sized first for the most it can need: every
    // character here is below U+10000 (3 bytes at most), and a step writes past its end.
    text.resize(ascii + (bytes.size() - ascii) * 3 + kSlack);
    char* const first = text.data();
    std::memcpy(first, in, ascii);
    in += ascii;
    char* out = first + ascii;
    if (asciiIdentity_) {
        while (static_cast<std::size_t>(end - in) >= kChunk + kSlack) {
            out = convertChunk(in, out, utf8_, utf8Size_);
            in += kChunk;
        }
    }
    // Short texts and the last bytes, which a chunk may not be read past, a byte at a time:
    // every byte takes the same steps, without a branch.
    while (in < end) {
        const auto b = static_cast<unsigned char>(*in++);
        std::memcpy(out, utf8_[b], 4);
        out += utf8Size_[b];
    }
    text.resize(static_cast<std::size_t>(out - first));
}

std::optional<std::string> CodePage::fromUtf8(std::string_view utf8) const {
    std::string bytes(utf8.size(), '\0');
    std::size_t out = 0;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[pos]);
        if (lead < 0x80 && asciiIdentity_) {
            bytes[out++] = static_cast<char>(lead);
            ++pos;
            continue;
        }
        const char32_t cp = nextCodePoint(utf8, pos);
        if (cp == InvalidCodePoint) return std::nullopt;
        const auto it = std::lower_bound(fromUnicode_.begin(), fromUnicode_.end(), cp,
                                         [](const std::pair<char32_t, unsigned char>& entry,
                                            char32_t key) { return entry.first < key; });
        if (it == fromUnicode_.end() || it->first != cp) return std::nullopt;
        bytes[out++] = static_cast<char>(it->second);
    }
    bytes.resize(out);
    return bytes;
}

}  // namespace errlog::engine

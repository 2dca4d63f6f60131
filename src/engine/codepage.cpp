#include "engine/codepage.h"

#include <iconv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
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

// The top bit of each of eight bytes: clear in all of them for ASCII.
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

std::string CodePage::toUtf8(std::string_view bytes) const {
    const char* in = bytes.data();
    const char* const end = in + bytes.size();
    // Most stored text is plain ASCII, which every page here keeps as it is.
    std::uint64_t eight;
    if (asciiIdentity_) {
        while (end - in >= 8 && (std::memcpy(&eight, in, 8), (eight & kHighBits) == 0)) in += 8;
        while (in < end && static_cast<unsigned char>(*in) < 0x80) ++in;
        if (in == end) return std::string(bytes);
    }
    // Converted in a scratch buffer (the stack's for most text), then copied once into a
    // string of the exact length. Every character here is below U+10000: 3 bytes at most,
    // plus three spare so each can be stored as a whole 4-byte copy.
    const auto ascii = static_cast<std::size_t>(in - bytes.data());
    const std::size_t most = ascii + static_cast<std::size_t>(end - in) * 3 + 3;
    char onStack[4096];
    std::unique_ptr<char[]> onHeap;
    char* const first = most <= sizeof onStack
                            ? onStack
                            : (onHeap = std::make_unique_for_overwrite<char[]>(most)).get();
    std::memcpy(first, bytes.data(), ascii);
    char* out = first + ascii;
    // Each step copies a whole run of ASCII and then converts the byte after it, whatever it
    // is, so the loop does not branch on where the letters outside ASCII fall. Every byte
    // gives at least one, so a whole run read leaves room for it to be written whole.
    if (asciiIdentity_) {
        // The run was copied already; false when it reached the end.
        auto copyRunThenOne = [&](std::size_t run) {
            in += run;
            out += run;
            if (in == end) return false;
            const auto b = static_cast<unsigned char>(*in++);
            std::memcpy(out, utf8_[b], 4);
            out += utf8Size_[b];
            return true;
        };
#if defined(__SSE2__)
        while (end - in >= 16) {
            const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), sixteen);
            const auto high = static_cast<unsigned>(_mm_movemask_epi8(sixteen)) | 0x10000u;
            if (!copyRunThenOne(static_cast<std::size_t>(std::countr_zero(high)))) break;
        }
#else
        while (end - in >= 8) {
            std::memcpy(&eight, in, 8);
            std::memcpy(out, in, 8);
            const std::uint64_t high = eight & kHighBits;
            const int zeros = std::endian::native == std::endian::little ? std::countr_zero(high)
                                                                         : std::countl_zero(high);
            if (!copyRunThenOne(static_cast<std::size_t>(zeros) / 8)) break;
        }
#endif
    }
    while (in < end) {
        const auto b = static_cast<unsigned char>(*in++);
        std::memcpy(out, utf8_[b], 4);
        out += utf8Size_[b];
    }
    return std::string(first, out);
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

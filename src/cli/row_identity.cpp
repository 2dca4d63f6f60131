#include "cli/row_identity.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace errlog::cli {

namespace {

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;

std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 29;
    x *= 0x94D049BB133111EBULL;
    return x ^ (x >> 32);
}

// The bytes of a little-endian word, on any machine.
std::uint64_t wordAt(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

__extension__ using Wide = unsigned __int128;

// The two halves of a full product: one multiplication mixes sixteen bytes.
std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
    const Wide product = static_cast<Wide>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

constexpr std::uint64_t kLow = 0xA0761D6478BD642FULL;
constexpr std::uint64_t kHigh = 0xE7037ED1A0B428DBULL;

// Sixteen bytes at a time, so long memos cost little.
std::uint64_t hashBytes(const std::string& bytes) {
    std::uint64_t h = bytes.size() * kMultiplier;
    std::size_t i = 0;
    for (; i + 16 <= bytes.size(); i += 16)
        h = fold(wordAt(bytes.data() + i) ^ kLow, wordAt(bytes.data() + i + 8) ^ h ^ kHigh);
    char tail[16] = {};
    std::memcpy(tail, bytes.data() + i, bytes.size() - i);
    return mix(fold(wordAt(tail) ^ kLow, wordAt(tail + 8) ^ h ^ kHigh) ^ bytes.size());
}

void appendNumber(std::string& out, std::uint64_t value) {
    if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void appendText(std::string& out, std::string_view text) {
    appendNumber(out, text.size());
    out.append(text);
}

}  // namespace

std::string canonicalDecimal(std::string_view text) {
    bool negative = !text.empty() && text.front() == '-';
    if (negative || (!text.empty() && text.front() == '+')) text.remove_prefix(1);
    std::string_view whole = text, fraction;
    if (const auto point = text.find('.'); point != std::string_view::npos) {
        whole = text.substr(0, point);
        fraction = text.substr(point + 1);
    }
    while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    if (whole.empty() && fraction.empty()) return "0";
    std::string out = negative ? "-" : "";
    out += whole.empty() ? "0" : std::string(whole);
    if (!fraction.empty()) out += "." + std::string(fraction);
    return out;
}

std::uint64_t RowIdentity::of(const engine::Row& row) {
    bytes_.clear();
    for (const auto& value : row) add(value);
    return hashBytes(bytes_);
}

std::uint64_t RowIdentity::chain(std::uint64_t before, std::uint64_t row) {
    return mix(before * kMultiplier + row);
}

void RowIdentity::add(const engine::Value& value) {
    // A tag for each kind of value keeps a blank apart from an empty text, a 1 from true.
    bytes_.push_back(static_cast<char>(engine::isImpossible(value) ? 0 : value.index()));
    std::visit(
        [this](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                appendText(bytes_, v);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                appendNumber(bytes_, static_cast<std::uint64_t>(v));
            } else if constexpr (std::is_same_v<T, double>) {
                const double d = v == 0 ? 0.0 : v;  // -0 reads back from a database as 0
                std::uint64_t bits;
                std::memcpy(&bits, &d, sizeof bits);
                appendNumber(bytes_, bits);
            } else if constexpr (std::is_same_v<T, bool>) {
                bytes_.push_back(v ? 1 : 0);
            } else if constexpr (std::is_same_v<T, engine::Date>) {
                appendNumber(bytes_, static_cast<std::uint64_t>(v.days));
            } else if constexpr (std::is_same_v<T, engine::TimeOfDay>) {
                appendNumber(bytes_, static_cast<std::uint64_t>(v.ms));
            } else if constexpr (std::is_same_v<T, engine::Timestamp>) {
                // Databases keep whole milliseconds of what is written to them.
                appendNumber(bytes_, static_cast<std::uint64_t>(std::llround(v.ms)));
            } else if constexpr (std::is_same_v<T, engine::Decimal>) {
                appendText(bytes_, canonicalDecimal(v.text));
            } else if constexpr (std::is_same_v<T, engine::Bytes>) {
                appendText(bytes_,
                           std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
            }
        },
        value);
}

}  // namespace errlog::cli

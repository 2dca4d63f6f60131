#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace errlog::engine {

// Sentinel that nextCodePoint returns for a malformed sequence.
inline constexpr char32_t InvalidCodePoint = 0xFFFFFFFF;

// Reads the code point at pos and moves pos past it. Overlong forms, surrogates, values
// above U+10FFFF and cut sequences give InvalidCodePoint (pos then moves by one byte).
// pos must be below text.size().
char32_t nextCodePoint(std::string_view text, std::size_t& pos);

// Writes cp as UTF-8 into out (room for 4 bytes) and returns the number of bytes.
std::size_t encodeUtf8(char32_t cp, char* out);

void appendUtf8(std::string& text, char32_t cp);

}  // namespace errlog::engine

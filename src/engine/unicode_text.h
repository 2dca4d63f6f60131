#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace errlog::engine {

// UTF-8 text as code points; nullopt when the text is not valid UTF-8.
std::optional<std::u32string> decodeUtf8(std::string_view text);
std::string encodeUtf8(std::u32string_view text);

// Letter tests and case mapping for the scripts that the tables' code pages carry (Latin,
// Greek, Cyrillic); other characters are not letters here.
bool isLetter(char32_t ch);
char32_t toUpper(char32_t ch);
char32_t toLower(char32_t ch);

}  // namespace errlog::engine

#pragma once

#include <cstddef>
#include <string_view>

namespace errlog::cli {

// Where in text, from `from` on, the first byte of a kind stands; text.size() when there is
// none. Looked for sixteen bytes at a time: a dump asks for every text of every row, and
// most have none of these bytes.

// What makes a CSV field quoted: comma, quote, CR, LF.
std::size_t findCsvSpecial(std::string_view text, std::size_t from = 0);
// A control character's first byte: C0 controls, DEL, and 0xC2, which leads the C1
// controls U+0080 to U+009F (and other letters: isControlAt decides).
std::size_t findControl(std::string_view text, std::size_t from = 0);

// Of the sixteen bytes at `sixteen`, those JSON writes escaped: quote, backslash and the
// control bytes findControl looks for; bit i for byte i. For a text with many of them, one
// look at each sixteen.
unsigned jsonSpecialMask(const char* sixteen);

// Whether a control character (C0, DEL, C1) starts at text[at]; its length in bytes in
// `length`.
bool isControlAt(std::string_view text, std::size_t at, std::size_t& length);

}  // namespace errlog::cli

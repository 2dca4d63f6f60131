#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/text/text_schema.h"
#include "engine/value.h"

namespace errlog::engine::text {

// Values of the non-text types as a text table writes them. Dates are written MM/DD/YYYY,
// times HH:MM:SS (.mmm added when the milliseconds are not zero), timestamps as the date, a
// blank and the time; booleans T and F; FLOAT with the field's decimals.
//
// Read are also: dates MM/DD/YY (00-49 in 2000-2049), DD.MM.YYYY and YYYY-MM-DD; times
// without seconds and with AM/PM; a timestamp's date alone or joined to its time by 'T';
// booleans TRUE/FALSE, Y/N, YES/NO, 1/0 in any letter case; a comma as decimal separator.

// The value of trimmed, non-empty text; nullopt when it is none of the type.
std::optional<Value> parseTextValue(TextType type, std::string_view text);

// The text of a value for a field of a non-text type; nullopt when the value is not one the
// field can take (another kind, out of the type's range, not finite).
std::optional<std::string> formatTextValue(const TextField& field, const Value& value);

}  // namespace errlog::engine::text

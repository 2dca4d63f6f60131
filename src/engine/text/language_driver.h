#pragma once

#include <string>
#include <string_view>

namespace errlog::engine::text {

// The code page a language driver name stands for (any letter case): "ascii" -> 437,
// "ANSIINTL" -> 1252, "DB852SL0" -> 852, and "cp1250" or "1250" for pages that have no
// engine name; 0 when the name is unknown.
int codePageOfLanguageDriver(std::string_view name);

// The name a new schema gives a code page.
std::string languageDriverOf(int codePage);

}  // namespace errlog::engine::text

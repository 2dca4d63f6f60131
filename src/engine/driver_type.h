#pragma once

#include <string_view>

namespace errlog::engine {

// The driver type a table name is opened with, chosen from its extension (the part from the
// last period after the last separator, any letter case): ".DB" -> "PARADOX", ".DBF" ->
// "DBASE", ".TXT" -> "ASCIIDRV", anything else or none -> "PARADOX".
std::string_view driverTypeForName(std::string_view name);

}  // namespace errlog::engine

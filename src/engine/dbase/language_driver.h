#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace errlog::engine::dbase {

// The code page a table's language driver mark stands for; 0 when the byte names none or
// one this engine does not know.
int codePageOfMark(std::uint8_t mark);
// The same for a dBASE 7 language driver name ("DB437US0", "DBWINUS0"); 0 when unknown.
int codePageOfDriverName(std::string_view name);

// The mark a new table of this code page carries; 0 when the page has none.
std::uint8_t markOfCodePage(int codePage);
// The dBASE 7 driver name written for a page, empty when we know of none.
std::string driverNameOfCodePage(int codePage);

}  // namespace errlog::engine::dbase

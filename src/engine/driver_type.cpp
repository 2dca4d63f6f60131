#include "engine/driver_type.h"

#include <algorithm>
#include <cctype>

namespace errlog::engine {

namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::string_view driverTypeForName(std::string_view name) {
    // Windows names count the drive colon as a separator too ("c:x.dbf").
    const auto dot = name.find_last_of(".\\/:");
    if (dot == std::string_view::npos || name[dot] != '.') return "PARADOX";
    const auto extension = name.substr(dot);
    if (equalsNoCase(extension, ".DBF")) return "DBASE";
    if (equalsNoCase(extension, ".TXT")) return "ASCIIDRV";
    return "PARADOX";
}

}  // namespace errlog::engine

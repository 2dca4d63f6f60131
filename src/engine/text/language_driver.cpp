#include "engine/text/language_driver.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace errlog::engine::text {

namespace {

struct NamedDriver {
    const char* name;  // upper case
    int codePage;
};

// The engine's names for the pages the logging applications use; the first of a page is the
// one a new schema writes.
constexpr NamedDriver kDrivers[] = {
    {"ASCII", 437},     {"INTL", 437},      {"INTL850", 850},   {"NORDAN", 865},
    {"NORDAN40", 865},  {"SWEDFIN", 437},   {"CZECH", 852},     {"SLOVENE", 852},
    {"POLISH", 852},    {"HUN852DC", 852},  {"TURK", 857},      {"CYRR", 866},
    {"ANSIINTL", 1252}, {"ANSII850", 1252}, {"ANSISPAN", 1252}, {"ANSISWFN", 1252},
    {"ANSINOR4", 1252}, {"DBWINUS0", 1252}, {"DBWINWE0", 1252}, {"DBWINES0", 1252},
};

constexpr int kSinglePages[] = {437,  737,  775,  850,  852,  855,  857, 860,  861,
                                862,  863,  864,  865,  866,  869,  874, 1250, 1251,
                                1252, 1253, 1254, 1255, 1256, 1257, 1258};

int knownPage(std::string_view digits) {
    int page = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), page);
    if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return std::find(std::begin(kSinglePages), std::end(kSinglePages), page) !=
                   std::end(kSinglePages)
               ? page
               : 0;
}

}  // namespace

int codePageOfLanguageDriver(std::string_view name) {
    std::string upper(name);
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& d : kDrivers)
        if (upper == d.name) return d.codePage;
    // dBASE drivers carry their page in the name: DB437US0, DB852SL0.
    if (upper.size() == 8 && upper.starts_with("DB")) return knownPage(upper.substr(2, 3));
    if (upper.starts_with("CP")) return knownPage(upper.substr(2));
    return knownPage(upper);
}

std::string languageDriverOf(int codePage) {
    for (const auto& d : kDrivers)
        if (d.codePage == codePage) {
            std::string name = d.name;
            if (name == "ASCII") name = "ascii";
            return name;
        }
    return "cp" + std::to_string(codePage);
}

}  // namespace errlog::engine::text

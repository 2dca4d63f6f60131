#include "engine/dbase/language_driver.h"

#include <cctype>

namespace errlog::engine::dbase {

namespace {

struct Mark {
    std::uint8_t mark;
    int codePage;
};

// The first mark of a page is the one written; the others are read as well.
constexpr Mark kMarks[] = {
    {0x01, 437},  {0x02, 850},  {0x03, 1252}, {0x04, 10000}, {0x57, 1252}, {0x58, 1252},
    {0x59, 1252}, {0x64, 852},  {0x1F, 852},  {0x22, 852},   {0x23, 852},  {0x40, 852},
    {0x65, 866},  {0x26, 866},  {0x66, 865},  {0x67, 861},   {0x6A, 737},  {0x6B, 857},
    {0x78, 950},  {0x79, 949},  {0x7A, 936},  {0x7B, 932},   {0x4D, 936},  {0x4E, 949},
    {0x4F, 950},  {0x7C, 874},  {0x50, 874},  {0x7D, 1255},  {0x7E, 1256}, {0xC8, 1250},
    {0xC9, 1251}, {0xCA, 1254}, {0xCB, 1253}, {0xCC, 1257},
};

}  // namespace

int codePageOfMark(std::uint8_t mark) {
    for (const auto& m : kMarks)
        if (m.mark == mark) return m.codePage;
    return 0;
}

std::uint8_t markOfCodePage(int codePage) {
    for (const auto& m : kMarks)
        if (m.codePage == codePage) return m.mark;
    return 0;
}

// The names of the Borland engine's dBASE drivers say their page: "DB" and the DOS page's
// digits ("DB852CZ0"), or "DBWIN" for the Windows ANSI page.
int codePageOfDriverName(std::string_view name) {
    if (name.substr(0, 5) == "DBWIN") return 1252;
    if (name.size() < 5 || name.substr(0, 2) != "DB") return 0;
    int page = 0;
    for (std::size_t i = 2; i < 5; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
        page = page * 10 + (name[i] - '0');
    }
    return page;
}

std::string driverNameOfCodePage(int codePage) {
    switch (codePage) {
        case 437:
            return "DB437US0";
        case 850:
            return "DB850US0";
        case 1252:
            return "DBWINUS0";
        default:
            return {};
    }
}

}  // namespace errlog::engine::dbase

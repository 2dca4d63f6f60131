#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/value.h"

namespace errlog::engine {

// A field's validity checks. Blank minimum, maximum or default means none.
struct FieldCheck {
    bool required = false;
    Value minimum;
    Value maximum;
    Value defaultValue;
    std::string picture;  // UTF-8; empty means none

    bool empty() const {
        return !required && isBlank(minimum) && isBlank(maximum) && isBlank(defaultValue) &&
               picture.empty();
    }
};

struct FieldDef {
    std::string name;  // UTF-8
    FieldKind kind = FieldKind::Alpha;
    // The size as the table's designer gives it: characters or bytes for Alpha and Bytes,
    // the leader length for BLOB kinds, the decimal places for BCD, 0 for the fixed kinds.
    int size = 0;
    FieldCheck check;
};

// What a table is made of, as the engine reports it and as a new table is created from.
struct TableStructure {
    std::vector<FieldDef> fields;
    int keyFieldCount = 0;  // the leading fields forming the primary key
    int codePage = 1252;
    int blockSizeKiB = 4;
    int level = 7;         // Paradox table level: 3, 4, 5 or 7
    std::string password;  // creation only: empty means not encrypted

    // Index of the field named so, compared without regard to letter case; -1 if none.
    int fieldIndex(std::string_view name) const;
};

// The engine's report on an open table.
struct TableInfo {
    std::string driverType;  // "PARADOX", ...
    std::filesystem::path dataFile;
    TableStructure structure;  // password left empty
    std::string sortOrder;     // language driver name, e.g. "ascii"
    bool encrypted = false;
    bool readOnly = false;  // opened read-only
    // Why writers are refused, in words for the user (also when opened read-only); empty when
    // they may write.
    std::string readOnlyReason;
    bool validityChecksStale = false;  // a validity file was found but belongs to another structure
    // A secondary index beside the table that the driver does not keep up to date: writing
    // is refused while it is there. Empty when there is none.
    std::filesystem::path unmaintainedIndex;
    // What else the format tells of the table, as label and text for the structure report
    // (the version of a dBASE table, its memo file).
    std::vector<std::pair<std::string, std::string>> details;
};

}  // namespace errlog::engine

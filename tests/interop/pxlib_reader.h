#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/value.h"

namespace errlog::interop {

// A table as pxlib reads it, turned into engine values so the two readers can be compared.
// pxlib is only a reference here; the product never links it.
struct PxlibTable {
    std::vector<std::string> fieldNames;
    std::vector<engine::FieldKind> kinds;
    int codePage = 0;
    std::vector<engine::Row> rows;
    std::vector<std::string> errors;  // what pxlib reported besides warnings
};

// Reads every row of the .DB; BLOB fields come from blobFile when it is given, else they are
// left blank. Text is converted from the table's code page with iconv.
PxlibTable readWithPxlib(const std::filesystem::path& dataFile,
                         const std::filesystem::path& blobFile = {});

}  // namespace errlog::interop

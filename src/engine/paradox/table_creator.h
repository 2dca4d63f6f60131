#pragma once

#include <filesystem>

#include "engine/file_io.h"
#include "engine/table_structure.h"

namespace errlog::engine::paradox {

// Writes a new, empty Paradox table (level 4, 5 or 7): the .DB header, an empty .MB when a
// field is a BLOB, an empty .PX when it is keyed, a .VAL when a field has checks. Refuses a
// structure that makes no sense with InvalidParameter and an entry saying what is wrong,
// level 3 with UnsupportedVersion, and a table any of whose files exists. Nothing is left
// behind when it fails.
void createParadoxTable(const std::filesystem::path& dataFile, const TableStructure& structure,
                        FileSystem& fs);

}  // namespace errlog::engine::paradox

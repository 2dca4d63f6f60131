#pragma once

#include <filesystem>

#include "engine/file_io.h"
#include "engine/table_structure.h"

namespace errlog::engine::dbase {

// Creates an empty table of structure.level: 7 (dBASE 7, long names, validity checks kept
// as field properties), 4 (dBASE IV) or 3 (dBASE III), with a memo file when a field needs
// one. Names are cut to ten characters below level 7, as other programs cut them. Fails
// when a file of the table exists.
void createDbaseTable(const std::filesystem::path& dataFile, const TableStructure& structure,
                      FileSystem& fs);

}  // namespace errlog::engine::dbase

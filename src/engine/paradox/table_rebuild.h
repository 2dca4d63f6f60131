#pragma once

#include <filesystem>
#include <string_view>

#include "engine/table_check.h"

namespace errlog::engine::paradox {

// Writes a new table at newDataFile with every row of the table request names that can be
// read: those of the chain, then those of blocks the chain lost (in key order with a new .PX
// for a keyed table, each key once), with the memos that can be read in full. A leftover
// rollback journal is rolled back in a copy first, so the damaged files stay as they are.
RebuildReport rebuildTable(const CheckRequest& request, const std::filesystem::path& newDataFile);

// The same beside the table under its exclusive lock, then the new files in its place.
RebuildReport rebuildTableInPlace(const CheckRequest& request, std::string_view stamp);

}  // namespace errlog::engine::paradox

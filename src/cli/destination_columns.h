#pragma once

#include <string>
#include <vector>

#include "engine/table_structure.h"

namespace errlog::cli {

// For each source field, the index of the destination's column of that name (letter case
// aside). Throws, naming the destination and every field it lacks, when one is missing:
// a copy writes all of a row or nothing.
std::vector<std::size_t> destinationColumns(const std::vector<engine::FieldDef>& sourceFields,
                                            const std::vector<std::string>& columns,
                                            const std::string& destination);

}  // namespace errlog::cli

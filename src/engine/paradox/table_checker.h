#pragma once

#include "engine/table_check.h"

namespace errlog::engine::paradox {

// Checks a Paradox table's family of files (.DB, .PX, .MB, .VAL and a leftover .JNL) and
// rebuilds a damaged one.
class ParadoxChecker final : public TableChecker {
public:
    std::vector<TableProblem> check(const CheckRequest& request) override;
    RebuildReport rebuild(const CheckRequest& request,
                          const std::filesystem::path& newDataFile) override;
    RebuildReport rebuildInPlace(const CheckRequest& request, std::string_view stamp) override;
};

}  // namespace errlog::engine::paradox

#pragma once

#include "engine/table_check.h"

namespace errlog::engine::text {

// Checks a text table (its schema, every line against it, a leftover journal) and rebuilds
// a damaged one from the lines that convert, into a new table or in place.
class TextChecker final : public TableChecker {
public:
    std::vector<TableProblem> check(const CheckRequest& request) override;
    RebuildReport rebuild(const CheckRequest& request,
                          const std::filesystem::path& newDataFile) override;
    RebuildReport rebuildInPlace(const CheckRequest& request, std::string_view stamp) override;
};

}  // namespace errlog::engine::text

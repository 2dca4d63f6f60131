#pragma once

#include "engine/table_check.h"

namespace errlog::engine::dbase {

// Checks a dBASE table (.DBF, its memo file and a leftover journal) and rebuilds a damaged
// one, into a new table or in place.
class DbaseChecker final : public TableChecker {
public:
    std::vector<TableProblem> check(const CheckRequest& request) override;
    RebuildReport rebuild(const CheckRequest& request,
                          const std::filesystem::path& newDataFile) override;
    RebuildReport rebuildInPlace(const CheckRequest& request, std::string_view stamp) override;
};

}  // namespace errlog::engine::dbase

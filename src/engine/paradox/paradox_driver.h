#pragma once

#include "engine/driver.h"
#include "engine/paradox/table_checker.h"

namespace errlog::engine::paradox {

// Paradox tables (.DB with .MB, .PX and .VAL beside it), levels 3 to 7.
class ParadoxDriver final : public Driver {
public:
    std::string_view type() const override { return "PARADOX"; }
    // A name without extension names NAME.DB; the extension is matched without regard to
    // letter case against files that exist.
    std::filesystem::path dataFileFor(const std::filesystem::path& name) const override;
    std::unique_ptr<Table> open(const OpenRequest& request) override;
    // 65,535 blocks of the structure's block size, and 2^32 - 1 rows at most.
    std::uint64_t maxRows(const TableStructure& structure) const override;
    void create(const std::filesystem::path& dataFile, const TableStructure& structure,
                FileSystem& fs) override;
    TableChecker* checker() override { return &checker_; }

private:
    ParadoxChecker checker_;
};

}  // namespace errlog::engine::paradox

#pragma once

#include "engine/dbase/table_checker.h"
#include "engine/driver.h"

namespace errlog::engine::dbase {

// dBASE III to 7, FoxPro and Visual FoxPro tables (.DBF with .DBT or .FPT beside it).
class DbaseDriver final : public Driver {
public:
    std::string_view type() const override { return "DBASE"; }
    // A name without extension names NAME.DBF, matched without regard to letter case.
    std::filesystem::path dataFileFor(const std::filesystem::path& name) const override;
    std::unique_ptr<Table> open(const OpenRequest& request) override;
    // The record count is 32 bits.
    std::uint64_t maxRows(const TableStructure&) const override { return 0xFFFFFFFFu; }
    void create(const std::filesystem::path& dataFile, const TableStructure& structure,
                FileSystem& fs) override;
    TableChecker* checker() override { return &checker_; }

private:
    DbaseChecker checker_;
};

}  // namespace errlog::engine::dbase

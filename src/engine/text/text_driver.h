#pragma once

#include "engine/driver.h"
#include "engine/text/table_checker.h"

namespace errlog::engine::text {

// Text tables: NAME.TXT holding the rows, one a line, and NAME.SCH describing them.
class TextDriver final : public Driver {
public:
    std::string_view type() const override { return "ASCIIDRV"; }
    std::filesystem::path dataFileFor(const std::filesystem::path& name) const override {
        return name;
    }
    // FileNotFound naming the .SCH when there is none; a schema fault names it and the line.
    std::unique_ptr<Table> open(const OpenRequest& request) override;
    std::uint64_t maxRows(const TableStructure&) const override { return 0xFFFFFFFFu; }
    // A FIXED table with the structure's fields at the widths their values take; a key, and
    // a field kind a text table has no type for (memo, binary, autoincrement), are refused.
    // Validity checks are not kept: a text table has none.
    void create(const std::filesystem::path& dataFile, const TableStructure& structure,
                FileSystem& fs) override;

    // The schema beside a data file: NAME.SCH in the letter case of the data file's
    // extension, or as it exists.
    static std::filesystem::path schemaFileFor(const std::filesystem::path& dataFile);
    // The schema file's text; FileNotFound when there is none.
    static std::string readSchemaFile(FileSystem& fs, const std::filesystem::path& path);

    TableChecker* checker() override { return &checker_; }

private:
    TextChecker checker_;
};

}  // namespace errlog::engine::text

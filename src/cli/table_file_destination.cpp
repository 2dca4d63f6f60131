/*
 * Copies rows into a table file of whichever driver the engine picks for the name. open creates
 * the file from the source's structure when its data file is missing, opens it for writing and
 * maps source fields to destination columns. forEachRow gives back each stored row in the source's
 * field order, add gathers new rows mapped the other way, and commit appends them in one call.
 * open must come first, since the other methods use table_ and columns_.
 */
#include "cli/table_file_destination.h"

#include <filesystem>

#include "cli/destination_columns.h"
#include "engine/driver_type.h"

namespace errlog::cli {
namespace {

// The source's structure in the terms of another format: the level both Paradox and dBASE
// write richest (7), the default block size, and no key where the format keeps none.
engine::TableStructure structureFor(std::string_view driver, const engine::TableInfo& source) {
    // The password is cleared before either return, so a created table never carries the source's
    // password, whatever its driver.
    auto structure = source.structure;
    structure.password.clear();
    // Same driver: level, block size and key count stay as the source has them.
    if (driver == source.driverType) return structure;
    const engine::TableStructure defaults;
    structure.level = defaults.level;
    structure.blockSizeKiB = defaults.blockSizeKiB;
    // Of the other drivers, only a Paradox target keeps the source's key field count.
    if (driver != "PARADOX") structure.keyFieldCount = 0;
    return structure;
}

}  // namespace

TableFileDestination::TableFileDestination(engine::Session& session, std::string name)
    : session_(session), name_(std::move(name)) {}

void TableFileDestination::open(const engine::TableInfo& source, const std::string&) {
    const auto driver = engine::driverTypeForName(name_);
    if (!std::filesystem::exists(session_.dataFileFor(name_, driver)))
        session_.createTable(name_, driver, structureFor(driver, source));
    table_ = session_.openTable(name_, driver, engine::OpenMode::ReadWrite);
    std::vector<std::string> names;
    for (const auto& field : table_->info().structure.fields) names.push_back(field.name);
    columns_ = destinationColumns(source.structure.fields, names, name());
}

void TableFileDestination::forEachRow(const std::function<void(const engine::Row&)>& visit) {
    const engine::TableSnapshot still(*table_);
    engine::Row row, projected(columns_.size());
    for (std::uint32_t i = 0, rows = table_->rowCount(); i < rows; ++i) {
        table_->readRow(i, row);
        // projected[f] holds the value of source field f, so visit sees rows in the source's
        // shape; projected is reused for every row.
        for (std::size_t f = 0; f < columns_.size(); ++f) projected[f] = row[columns_[f]];
        visit(projected);
    }
}

void TableFileDestination::add(engine::Row& row) {
    engine::Row& into = added_.emplace_back(table_->info().structure.fields.size());
    for (std::size_t f = 0; f < columns_.size(); ++f) into[columns_[f]] = row[f];
}

void TableFileDestination::commit(const CopyCheckpoint&) {
    // Nothing is written before this call; if appendRows throws, added_ still holds its rows.
    table_->appendRows(added_);
    added_.clear();
}

std::string TableFileDestination::name() const {
    return table_ ? table_->info().dataFile.string() : name_;
}

}  // namespace errlog::cli

#pragma once

#include "cli/copy_destination.h"

namespace errlog::cli {

// A table file of any driver the engine has: created with the source's structure, which the
// driver maps to what its format holds (or refuses, naming the field), or appended to. The
// rows it holds are compared in full each time, since a table file has no room for a
// checkpoint; all new rows go in with one append, which the driver writes whole or not at all.
class TableFileDestination final : public CopyDestination {
public:
    TableFileDestination(engine::Session& session, std::string name);

    void open(const engine::TableInfo& source, const std::string& sourceName) override;
    std::optional<CopyCheckpoint> checkpoint() override { return std::nullopt; }
    void forEachRow(const std::function<void(const engine::Row&)>& visit) override;
    void add(engine::Row& row) override;
    void commit(const CopyCheckpoint& done) override;
    std::string name() const override;

private:
    engine::Session& session_;
    std::string name_;
    std::unique_ptr<engine::Table> table_;
    std::vector<std::size_t> columns_;  // the destination's column of each source field
    std::vector<engine::Row> added_;
};

}  // namespace errlog::cli

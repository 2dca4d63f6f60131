#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/session.h"
#include "engine/table_structure.h"
#include "engine/value.h"

namespace errlog::cli {

// How far earlier runs copied one source: its first sourceRows rows, whose chained identity
// was sourceIdentity (see RowIdentity), all in the destination.
struct CopyCheckpoint {
    std::uint64_t sourceRows = 0;
    std::uint64_t sourceIdentity = 0;
};

// Where copy puts a source's rows. One run: open(), then checkpoint() and, when the rows there
// must be compared, forEachRow(); add() for each new row; commit() makes the run's rows and
// its checkpoint one change. A run that ends without commit() leaves the destination as it was.
class CopyDestination {
public:
    virtual ~CopyDestination() = default;

    // Creates the table from the source's table, or checks that the existing one has a
    // column for each field (by name, letter case aside); throws naming what is missing.
    virtual void open(const engine::TableInfo& source, const std::string& sourceName) = 0;
    // What was recorded for this source, while the destination still holds the rows it had
    // then; none for destinations that keep no record.
    virtual std::optional<CopyCheckpoint> checkpoint() = 0;
    // The rows already there from this source, each with the source's fields in its order.
    virtual void forEachRow(const std::function<void(const engine::Row&)>& visit) = 0;
    // May take the row's values, leaving it holding others: the caller reads its next row into
    // it, and a destination that keeps rows awhile keeps them without a copy.
    virtual void add(engine::Row& row) = 0;
    virtual void commit(const CopyCheckpoint& done) = 0;
    // Whether the source is best read on a thread of its own: a destination that does its
    // work in this process gains a core, while one that hands rows to a server would take the
    // core the server needs.
    virtual bool readsAhead() const { return false; }
    // How the destination names itself in messages.
    virtual std::string name() const = 0;
};

// The destination that text names: a PostgreSQL URI, an SQLite file (sqlite:PATH, .sqlite,
// .sqlite3), else a table file whose driver the extension chooses. table is the SQL table
// (ignored for table files).
std::unique_ptr<CopyDestination> makeCopyDestination(const std::string& text,
                                                     const std::string& table,
                                                     engine::Session& session);

}  // namespace errlog::cli

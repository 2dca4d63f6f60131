#pragma once

#include <cstdint>
#include <optional>

#include "engine/driver.h"

namespace errlog::engine {

// A current row that moves both ways, by place, so that a table that does not number its
// rows is never counted. Moving past either end stops on the first or last row and sets
// bof or eof.
class Cursor {
public:
    explicit Cursor(Table& table);

    // The current row's place; nullopt when the table is empty.
    std::optional<RowPlace> place() const { return place_; }
    // The current row's position counting from 1 in a table that numbers its rows; 0 when
    // it does not, or when there is no row.
    std::uint32_t position() const;
    bool bof() const { return bof_; }
    bool eof() const { return eof_; }

    void first();
    void last();
    void next() { moveBy(1); }
    void prior() { moveBy(-1); }
    // Returns how many rows it actually moved (negative backwards).
    std::int64_t moveBy(std::int64_t rows);
    // To the row at position (from 1, clamped to the rows there are); a table that does not
    // number its rows is walked to it from the first row.
    void goTo(std::uint32_t position);
    // To the row at place, or the nearest one when it is gone.
    void goToPlace(RowPlace place);

    // The current row's values, read when first asked for after a move.
    const Row& current();
    // Forgets the cached row, so the next current() reads the file again, and stands on
    // the nearest row when the current one is gone.
    void refresh();

private:
    void arrive(std::optional<RowPlace> place);

    Table& table_;
    std::optional<RowPlace> place_;
    bool bof_ = true;
    bool eof_ = true;
    std::optional<Row> row_;
};

}  // namespace errlog::engine

#pragma once

#include <cstdint>
#include <optional>

#include "engine/driver.h"

namespace errlog::engine {

// A position in a table that moves both ways. Positions count from 1; 0 means the table
// is empty. Moving past either end stops on the first or last row and sets bof or eof.
class Cursor {
public:
    explicit Cursor(Table& table);

    std::uint32_t count() { return table_.rowCount(); }
    std::uint32_t position() const { return position_; }
    bool bof() const { return bof_; }
    bool eof() const { return eof_; }
    bool empty() { return count() == 0; }

    void first();
    void last();
    void next() { moveBy(1); }
    void prior() { moveBy(-1); }
    // Returns how many rows it actually moved (negative backwards).
    std::int64_t moveBy(std::int64_t rows);
    void goTo(std::uint32_t position);

    // The current row's values, read when first asked for after a move.
    const Row& current();
    // Forgets the cached row, so the next current() reads the file again.
    void refresh();

private:
    void settle(std::int64_t wanted);

    Table& table_;
    std::uint32_t position_ = 0;
    bool bof_ = true;
    bool eof_ = true;
    std::optional<Row> row_;
};

}  // namespace errlog::engine

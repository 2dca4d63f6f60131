#include "engine/cursor.h"

#include <algorithm>

#include "engine/engine_error.h"

namespace errlog::engine {

Cursor::Cursor(Table& table) : table_(table) { first(); }

std::uint32_t Cursor::position() const {
    if (!place_ || !table_.numbersRows()) return 0;
    return static_cast<std::uint32_t>(*place_ + 1);
}

void Cursor::arrive(std::optional<RowPlace> place) {
    row_.reset();
    place_ = place;
    bof_ = eof_ = !place_;
}

void Cursor::first() {
    arrive(table_.firstPlace());
    bof_ = true;
}

void Cursor::last() {
    arrive(table_.lastPlace());
    eof_ = true;
}

std::int64_t Cursor::moveBy(std::int64_t rows) {
    // From where the current row is now: others may have removed rows, or added the first.
    arrive(place_ ? table_.nearestPlace(*place_) : table_.firstPlace());
    if (!place_) return 0;
    std::int64_t moved = 0;
    if (table_.numbersRows()) {
        const auto last = static_cast<std::int64_t>(table_.rowCount()) - 1;
        const auto from = static_cast<std::int64_t>(*place_);
        const auto to = std::clamp<std::int64_t>(from + rows, 0, std::max<std::int64_t>(last, 0));
        place_ = static_cast<RowPlace>(to);
        moved = to - from;
    } else {
        while (moved != rows) {
            const auto next = rows > 0 ? table_.placeAfter(*place_) : table_.placeBefore(*place_);
            if (!next) break;
            place_ = next;
            moved += rows > 0 ? 1 : -1;
        }
    }
    bof_ = rows < 0 && moved != rows;
    eof_ = rows > 0 && moved != rows;
    return moved;
}

void Cursor::goTo(std::uint32_t position) {
    if (!table_.numbersRows()) {
        // Places are no positions there: walked to from the first row.
        first();
        if (position > 1) moveBy(position - 1);
        return;
    }
    const std::uint32_t count = table_.rowCount();
    if (count == 0) return arrive(std::nullopt);
    arrive(std::clamp<std::uint32_t>(position, 1, count) - 1);
    bof_ = position < 1;
    eof_ = position > count;
}

void Cursor::goToPlace(RowPlace place) { arrive(table_.nearestPlace(place)); }

const Row& Cursor::current() {
    if (!place_) throw EngineError(code::RecordNotFound);
    if (!row_) row_ = table_.rowAt(*place_);
    return *row_;
}

void Cursor::refresh() {
    row_.reset();
    if (place_) place_ = table_.nearestPlace(*place_);
}

}  // namespace errlog::engine

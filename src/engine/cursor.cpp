#include "engine/cursor.h"

#include <algorithm>

#include "engine/engine_error.h"

namespace errlog::engine {

Cursor::Cursor(Table& table) : table_(table) { first(); }

void Cursor::settle(std::int64_t wanted) {
    const std::int64_t n = table_.rowCount();
    row_.reset();
    if (n == 0) {
        position_ = 0;
        bof_ = eof_ = true;
        return;
    }
    bof_ = wanted < 1;
    eof_ = wanted > n;
    position_ = static_cast<std::uint32_t>(std::clamp<std::int64_t>(wanted, 1, n));
}

void Cursor::first() { settle(1); bof_ = true; }

void Cursor::last() {
    settle(table_.rowCount());
    eof_ = true;
}

std::int64_t Cursor::moveBy(std::int64_t rows) {
    const std::uint32_t before = position_;
    settle(static_cast<std::int64_t>(position_) + rows);
    return static_cast<std::int64_t>(position_) - before;
}

void Cursor::goTo(std::uint32_t position) { settle(position); }

const Row& Cursor::current() {
    if (position_ == 0) throw EngineError(code::RecordNotFound);
    if (!row_) row_ = table_.row(position_ - 1);
    return *row_;
}

void Cursor::refresh() {
    row_.reset();
    if (position_ > table_.rowCount()) settle(table_.rowCount());
}

}  // namespace errlog::engine

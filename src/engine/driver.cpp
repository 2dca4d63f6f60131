#include "engine/driver.h"

#include <algorithm>
#include <limits>

#include "engine/engine_error.h"

namespace errlog::engine {

namespace {
[[noreturn]] void refuseChange(const Table& table) {
    throwFileError(code::TableReadOnly, table.info().dataFile.string());
}
}  // namespace

Row Table::lockRow(std::uint32_t) { refuseChange(*this); }
void Table::unlockRow(std::uint32_t) {}
std::uint32_t Table::updateRow(std::uint32_t, const Row&) { refuseChange(*this); }
std::uint32_t Table::insertRow(std::uint32_t, const Row&) { refuseChange(*this); }
void Table::deleteRow(std::uint32_t) { refuseChange(*this); }

std::optional<RowPlace> Table::firstPlace() {
    return rowCount() > 0 ? std::optional<RowPlace>(0) : std::nullopt;
}

std::optional<RowPlace> Table::lastPlace() {
    const std::uint32_t count = rowCount();
    return count > 0 ? std::optional<RowPlace>(count - 1) : std::nullopt;
}

std::optional<RowPlace> Table::placeAfter(RowPlace place) {
    return place + 1 < rowCount() ? std::optional<RowPlace>(place + 1) : std::nullopt;
}

std::optional<RowPlace> Table::placeBefore(RowPlace place) {
    const std::uint32_t count = rowCount();
    if (place == 0 || count == 0) return std::nullopt;
    return std::min<RowPlace>(place, count) - 1;
}

std::optional<RowPlace> Table::nearestPlace(RowPlace place) {
    const std::uint32_t count = rowCount();
    if (count == 0) return std::nullopt;
    return std::min<RowPlace>(place, count - 1);
}

std::uint32_t Table::indexAt(RowPlace place) const {
    // Past every index there is: the not-found answer of row() and the changes.
    return static_cast<std::uint32_t>(std::min<RowPlace>(place, std::numeric_limits<std::uint32_t>::max()));
}

Row Table::newRow() {
    Row row;
    for (const auto& field : info().structure.fields) row.push_back(field.check.defaultValue);
    return row;
}

}  // namespace errlog::engine

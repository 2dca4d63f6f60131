#include "engine/driver.h"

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

Row Table::newRow() {
    Row row;
    for (const auto& field : info().structure.fields) row.push_back(field.check.defaultValue);
    return row;
}

}  // namespace errlog::engine

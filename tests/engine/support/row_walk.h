#pragma once

#include <algorithm>
#include <vector>

#include "engine/driver.h"

namespace errlog::engine::test {

// The rows met walking a table by place from its first row on.
inline std::vector<Row> walkForward(Table& table) {
    std::vector<Row> rows;
    for (auto place = table.firstPlace(); place; place = table.placeAfter(*place))
        rows.push_back(table.rowAt(*place));
    return rows;
}

// The rows met walking from its last row back, put in table order.
inline std::vector<Row> walkBackward(Table& table) {
    std::vector<Row> rows;
    for (auto place = table.lastPlace(); place; place = table.placeBefore(*place))
        rows.push_back(table.rowAt(*place));
    std::reverse(rows.begin(), rows.end());
    return rows;
}

// Every row by index, as a count and a read of each.
inline std::vector<Row> rowsByIndex(Table& table) {
    std::vector<Row> rows;
    const auto count = table.rowCount();
    for (std::uint32_t i = 0; i < count; ++i) rows.push_back(table.row(i));
    return rows;
}

}  // namespace errlog::engine::test

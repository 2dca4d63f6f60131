#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>

#include <QAbstractTableModel>

#include "engine/value.h"

namespace errlog::log {
class Field;
class LogTable;
}  // namespace errlog::log

namespace errlog::ui {

// The rows that the grid shows, in table order, with a new row of insert state placed where
// it will go. Rows are read from the table only when asked for, and only those the grid
// keeps on screen stay cached, so the cost does not grow with the table.
// As a Qt model: one column per field, display texts.
class LogRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Null while the table is closed. Call again whenever the rows or the state change.
    void reset(log::LogTable* table);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The row of the current record; -1 when there is none.
    int currentRow() const;
    // A shown row's display text of field: the pending values for the current row while it
    // is edited or inserted, the stored ones otherwise.
    std::string displayText(int row, const log::Field& field) const;
    // Reads the rows first..first+count-1 that are not cached and drops all others. A row
    // that cannot be read shows blank; the first such failure is returned.
    std::exception_ptr keepRows(int first, int count);

private:
    // The stored row that a shown row stands for; nullopt for the new row.
    std::optional<std::uint32_t> storedIndex(int row) const;
    const engine::Row* cachedRow(std::uint32_t index) const;

    log::LogTable* table_ = nullptr;
    mutable std::map<std::uint32_t, engine::Row> rows_;
};

}  // namespace errlog::ui

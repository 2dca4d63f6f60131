#pragma once

#include <cstdint>
#include <optional>

#include <QAbstractTableModel>

#include "engine/value.h"

namespace errlog::log {
class LogTable;
}

namespace errlog::ui {

// The rows of an open log table as a Qt model: one column per field, display texts, rows
// read from the table only when a view asks for them.
class LogRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Null while the table is closed. Call again whenever the rows change.
    void reset(log::LogTable* table);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const engine::Row& row(std::uint32_t index) const;

    log::LogTable* table_ = nullptr;
    int rows_ = 0;
    // A cell at a time is asked for: keep the last row read.
    mutable std::optional<std::uint32_t> cachedIndex_;
    mutable engine::Row cachedRow_;
};

}  // namespace errlog::ui

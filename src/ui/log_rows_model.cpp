#include "ui/log_rows_model.h"

#include <limits>

#include "log/log_table.h"

namespace errlog::ui {

void LogRowsModel::reset(log::LogTable* table) {
    beginResetModel();
    table_ = table;
    const auto count = table ? table->recordCount() : 0;
    rows_ = static_cast<int>(std::min<std::uint32_t>(count, std::numeric_limits<int>::max()));
    cachedIndex_.reset();
    endResetModel();
}

int LogRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int LogRowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !table_ ? 0 : static_cast<int>(table_->fields().size());
}

const engine::Row& LogRowsModel::row(std::uint32_t index) const {
    if (cachedIndex_ != index) {
        cachedRow_ = table_->rowAt(index);
        cachedIndex_ = index;
    }
    return cachedRow_;
}

QVariant LogRowsModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !table_ || !index.isValid() || index.row() >= rows_ ||
        index.column() >= columnCount())
        return {};
    const auto& values = row(static_cast<std::uint32_t>(index.row()));
    const auto column = static_cast<std::size_t>(index.column());
    if (column >= values.size()) return {};
    return QString::fromStdString(table_->fields()[column]->displayText(values[column]));
}

QVariant LogRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || !table_ || section < 0 ||
        section >= columnCount())
        return {};
    return QString::fromStdString(table_->fields()[static_cast<std::size_t>(section)]->name());
}

}  // namespace errlog::ui

#include "ui/log_rows_model.h"

#include <limits>

#include "log/field.h"
#include "log/log_table.h"

namespace errlog::ui {

namespace {
// Rows cached beyond the window when single cells are asked for, as through the Qt model.
constexpr std::size_t kLooseRows = 64;
}  // namespace

void LogRowsModel::reset(log::LogTable* table) {
    beginResetModel();
    table_ = table;
    rows_.clear();
    endResetModel();
}

int LogRowsModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !table_ || !table_->active()) return 0;
    std::uint64_t count = table_->recordCount();
    if (table_->state() == log::DataSetState::Insert) ++count;
    return static_cast<int>(std::min<std::uint64_t>(count, std::numeric_limits<int>::max()));
}

int LogRowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !table_ ? 0 : static_cast<int>(table_->fields().size());
}

int LogRowsModel::currentRow() const {
    if (!table_ || !table_->active()) return -1;
    if (table_->state() == log::DataSetState::Insert)
        return static_cast<int>(table_->insertPosition());
    return static_cast<int>(table_->recNo()) - 1;
}

std::optional<std::uint32_t> LogRowsModel::storedIndex(int row) const {
    if (row < 0) return std::nullopt;
    auto index = static_cast<std::uint32_t>(row);
    if (table_->state() == log::DataSetState::Insert) {
        const auto inserted = table_->insertPosition();
        if (index == inserted) return std::nullopt;
        if (index > inserted) --index;
    }
    return index;
}

const engine::Row* LogRowsModel::cachedRow(std::uint32_t index) const {
    auto it = rows_.find(index);
    if (it != rows_.end()) return &it->second;
    if (index >= table_->recordCount()) return nullptr;
    if (rows_.size() >= kLooseRows) rows_.clear();
    engine::Row values;
    try {
        values = table_->rowAt(index);
    } catch (...) {
        // Shown blank and not read again; keepRows reports it.
    }
    return &rows_.emplace(index, std::move(values)).first->second;
}

std::string LogRowsModel::displayText(int row, const log::Field& field) const {
    if (!table_ || !table_->active() || row < 0 || row >= rowCount()) return {};
    const auto state = table_->state();
    if (row == currentRow() &&
        (state == log::DataSetState::Edit || state == log::DataSetState::Insert))
        return field.displayText();
    const auto index = storedIndex(row);
    if (!index) return field.displayText();
    const engine::Row* values = cachedRow(*index);
    const auto column = static_cast<std::size_t>(field.index());
    if (!values || column >= values->size()) return {};
    return field.displayText((*values)[column]);
}

std::exception_ptr LogRowsModel::keepRows(int first, int count) {
    if (!table_ || !table_->active()) return nullptr;
    std::map<std::uint32_t, engine::Row> kept;
    std::exception_ptr failure;
    const int last = std::min(first + count, rowCount());
    for (int row = std::max(first, 0); row < last; ++row) {
        const auto index = storedIndex(row);
        if (!index) continue;
        if (auto it = rows_.find(*index); it != rows_.end()) {
            kept.insert(rows_.extract(it));
            continue;
        }
        try {
            kept.emplace(*index, table_->rowAt(*index));
        } catch (...) {
            if (!failure) failure = std::current_exception();
            kept.emplace(*index, engine::Row());  // blank, and not read again
        }
    }
    rows_ = std::move(kept);
    return failure;
}

QVariant LogRowsModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !table_ || !index.isValid() || index.row() >= rowCount() ||
        index.column() >= columnCount())
        return {};
    const auto& field = *table_->fields()[static_cast<std::size_t>(index.column())];
    return QString::fromStdString(displayText(index.row(), field));
}

QVariant LogRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || !table_ || section < 0 ||
        section >= columnCount())
        return {};
    return QString::fromStdString(table_->fields()[static_cast<std::size_t>(section)]->name());
}

}  // namespace errlog::ui

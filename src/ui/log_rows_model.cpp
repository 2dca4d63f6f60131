#include "ui/log_rows_model.h"

#include <algorithm>
#include <deque>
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
    walked_.clear();
    currentLine_ = 0;
    endResetModel();
}

void LogRowsModel::refresh() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

bool LogRowsModel::walksRows() const {
    return table_ && !table_->numbersRows();
}

int LogRowsModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !table_ || !table_->active()) return 0;
    std::uint64_t count = walksRows() ? walked_.size() : table_->recordCount();
    if (table_->state() == log::DataSetState::Insert) ++count;
    return static_cast<int>(std::min<std::uint64_t>(count, std::numeric_limits<int>::max()));
}

int LogRowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !table_ ? 0 : static_cast<int>(table_->fields().size());
}

int LogRowsModel::insertedRow() const {
    if (!walksRows()) return static_cast<int>(table_->insertPosition());
    if (walked_.empty()) return 0;
    return currentLine_ + (table_->insertingAtEnd() ? 1 : 0);
}

int LogRowsModel::currentRow() const {
    if (!table_ || !table_->active()) return -1;
    if (table_->state() == log::DataSetState::Insert) return insertedRow();
    if (walksRows()) return walked_.empty() ? -1 : currentLine_;
    return static_cast<int>(table_->recNo()) - 1;
}

bool LogRowsModel::currentIsLast() {
    if (!walksRows()) return currentRow() >= rowCount() - 1;
    if (table_->state() == log::DataSetState::Insert) return table_->insertingAtEnd();
    return !table_->hasRowAfter();
}

std::optional<engine::RowPlace> LogRowsModel::placeOfRow(int row) const {
    if (row < 0 || !table_) return std::nullopt;
    if (table_->state() == log::DataSetState::Insert) {
        const int inserted = insertedRow();
        if (row == inserted) return std::nullopt;
        if (row > inserted) --row;
    }
    if (!walksRows()) return static_cast<engine::RowPlace>(row);
    const auto line = static_cast<std::size_t>(row);
    return line < walked_.size() ? std::optional(walked_[line]) : std::nullopt;
}

const engine::Row* LogRowsModel::cachedRow(engine::RowPlace place) const {
    auto it = rows_.find(place);
    if (it != rows_.end()) return &it->second;
    if (!walksRows() && place >= table_->recordCount()) return nullptr;
    if (rows_.size() >= kLooseRows) rows_.clear();
    engine::Row values;
    try {
        values = table_->rowAt(place);
    } catch (...) {
        // Shown blank and not read again; keepRows reports it.
    }
    return &rows_.emplace(place, std::move(values)).first->second;
}

std::string LogRowsModel::displayText(int row, const log::Field& field) const {
    if (!table_ || !table_->active() || row < 0 || row >= rowCount()) return {};
    const auto state = table_->state();
    if (row == currentRow() &&
        (state == log::DataSetState::Edit || state == log::DataSetState::Insert))
        return field.displayText();
    const auto place = placeOfRow(row);
    if (!place) return field.displayText();
    const engine::Row* values = cachedRow(*place);
    const auto column = static_cast<std::size_t>(field.index());
    if (!values || column >= values->size()) return {};
    return field.displayText((*values)[column]);
}

std::exception_ptr LogRowsModel::keep(const std::vector<engine::RowPlace>& places) {
    std::map<engine::RowPlace, engine::Row> kept;
    std::exception_ptr failure;
    for (const auto place : places) {
        if (auto it = rows_.find(place); it != rows_.end()) {
            kept.insert(rows_.extract(it));
            continue;
        }
        try {
            kept.emplace(place, table_->rowAt(place));
        } catch (...) {
            if (!failure) failure = std::current_exception();
            kept.emplace(place, engine::Row());  // blank, and not read again
        }
    }
    rows_ = std::move(kept);
    return failure;
}

std::exception_ptr LogRowsModel::keepRows(int first, int count) {
    if (!table_ || !table_->active()) return nullptr;
    std::vector<engine::RowPlace> places;
    const int last = std::min(first + count, rowCount());
    for (int row = std::max(first, 0); row < last; ++row)
        if (const auto place = placeOfRow(row)) places.push_back(*place);
    return keep(places);
}

std::exception_ptr LogRowsModel::walkRows(int lines, bool centred) {
    if (!table_ || !table_->active()) return nullptr;
    const auto current = table_->currentPlace();
    if (!current) {
        walked_.clear();
        currentLine_ = 0;
        return keep({});
    }
    // A new row takes a line of its own.
    const int room = std::max(1, lines - (table_->state() == log::DataSetState::Insert ? 1 : 0));
    std::deque<engine::RowPlace> places{*current};
    const auto size = [&places] { return static_cast<int>(places.size()); };
    const auto addBefore = [&](engine::RowPlace lowest) {
        const auto place = table_->placeBefore(places.front());
        if (!place || *place < lowest) return false;
        places.push_front(*place);
        return true;
    };
    // The rows above the current one: as a grid of numbered rows keeps its top row while the
    // current one stays on screen, those from the top row on; none when the current row went
    // above it, a screenful when it went below the bottom. Places grow in table order.
    const int above = centred ? (room - 1) / 2 : room - 1;
    const engine::RowPlace top = centred || walked_.empty() ? 0 : walked_.front();
    while (size() <= above && addBefore(top)) {
    }
    while (size() < room) {
        const auto place = table_->placeAfter(places.back());
        if (!place) break;
        places.push_back(*place);
    }
    // The rows fill the grid down to its bottom where the table has enough of them.
    while (size() < room && addBefore(0)) {
    }
    walked_.assign(places.begin(), places.end());
    currentLine_ = static_cast<int>(std::find(walked_.begin(), walked_.end(), *current) -
                                    walked_.begin());
    return keep(walked_);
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

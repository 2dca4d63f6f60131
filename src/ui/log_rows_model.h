#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractTableModel>

#include "engine/driver.h"
#include "engine/value.h"

namespace errlog::log {
class Field;
class LogTable;
}  // namespace errlog::log

namespace errlog::ui {

// The rows that the grid shows, in table order, with a new row of insert state placed where
// it will go. Rows are read from the table only when asked for, and only those the grid
// keeps on screen stay cached, so the cost does not grow with the table.
//
// A table that numbers its rows is shown by index: shown row n is the table's row n, and
// the grid picks which rows it keeps on screen. A table that does not is walked from the
// current row: the shown rows are those on screen, picked here, so that nothing needs a
// count of the table's rows.
// As a Qt model: one column per field, display texts.
class LogRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Null while the table is closed. Call whenever another table, or none, is shown.
    void reset(log::LogTable* table);
    // Call whenever the rows or the state change: rows are read again, and walked rows keep
    // their lines.
    void refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Whether the rows are walked rather than shown by index.
    bool walksRows() const;
    // The row of the current record; -1 when there is none.
    int currentRow() const;
    // Whether the current record is the table's last row.
    bool currentIsLast();
    // The place of the stored row a shown row stands for; nullopt for the new row.
    std::optional<engine::RowPlace> placeOfRow(int row) const;
    // A shown row's display text of field: the pending values for the current row while it
    // is edited or inserted, the stored ones otherwise.
    std::string displayText(int row, const log::Field& field) const;
    // Rows shown by index: reads the rows first..first+count-1 that are not cached and drops
    // all others. A row that cannot be read shows blank; the first such failure is returned.
    std::exception_ptr keepRows(int first, int count);
    // Walked rows: picks the rows that fill lines lines about the current one, as the rows of
    // a numbered table scroll: the top row stays while the current one is on screen, else the
    // current one goes to the top or the bottom as it went up or down, or to the middle when
    // centred. Read as keepRows reads.
    std::exception_ptr walkRows(int lines, bool centred);

private:
    // The row where a new row of insert state shows.
    int insertedRow() const;
    const engine::Row* cachedRow(engine::RowPlace place) const;
    std::exception_ptr keep(const std::vector<engine::RowPlace>& places);

    log::LogTable* table_ = nullptr;
    mutable std::map<engine::RowPlace, engine::Row> rows_;
    std::vector<engine::RowPlace> walked_;  // the stored rows on screen, when walked
    int currentLine_ = 0;                   // the current row's among them
};

}  // namespace errlog::ui

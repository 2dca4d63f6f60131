#include "ui/db_grid.h"

#include "log/log_table.h"
#include "ui/log_rows_model.h"

namespace errlog::ui {

DbGrid::DbGrid(QWidget* parent) : QTableView(parent), model_(std::make_unique<LogRowsModel>()) {
    setModel(model_.get());
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

DbGrid::~DbGrid() {
    setModel(nullptr);
}

void DbGrid::dataEvent(log::DataEvent event, const log::Field*) {
    switch (event) {
        case log::DataEvent::ActiveChanged:
        case log::DataEvent::DataSetChanged:
            model_->reset(activeTable());
            showCurrentRow();
            break;
        case log::DataEvent::DataSetScrolled:
            showCurrentRow();
            break;
        case log::DataEvent::EditingChanged:
        case log::DataEvent::RecordChanged:
        case log::DataEvent::UpdateData:
            break;
    }
}

void DbGrid::showCurrentRow() {
    const log::LogTable* table = activeTable();
    if (!table || table->recNo() == 0) return;
    const auto row = model_->index(static_cast<int>(table->recNo()) - 1, 0);
    selectionModel()->setCurrentIndex(
        row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace errlog::ui

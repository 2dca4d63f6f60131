#pragma once

#include <memory>

#include <QTableView>

#include "log/data_link.h"

namespace errlog::ui {

class LogRowsModel;

// The log grid `wwDBGrid1`: lists the rows of its data source's table, one column per
// field, and marks the current row.
class DbGrid : public QTableView, public log::DataLink {
    Q_OBJECT
public:
    explicit DbGrid(QWidget* parent = nullptr);
    ~DbGrid() override;

    bool showsManyRows() const override { return true; }
    void dataEvent(log::DataEvent event, const log::Field* field) override;

private:
    void showCurrentRow();

    std::unique_ptr<LogRowsModel> model_;
};

}  // namespace errlog::ui

#pragma once

#include <QObject>

#include "log/data_source.h"
#include "log/log_table.h"

namespace errlog::ui {

// The window's non-visual components: the log table and its data source, as objects of the
// window that bindings find by name. The component's name follows the object's name.
class TableComponent : public QObject {
    Q_OBJECT
public:
    TableComponent(engine::Session& engine, log::Desktop& desktop, QObject* parent);

    log::LogTable& table() { return table_; }

private:
    log::LogTable table_;
};

class DataSourceComponent : public QObject {
    Q_OBJECT
public:
    explicit DataSourceComponent(QObject* parent);

    log::DataSource& source() { return source_; }

private:
    log::DataSource source_;
};

}  // namespace errlog::ui

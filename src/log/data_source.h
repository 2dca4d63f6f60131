#pragma once

#include <string>
#include <vector>

#include "log/data_link.h"
#include "log/log_table.h"

namespace errlog::log {

// The data source `DataError`: the one cursor that every bound view shares. It passes each
// state and row change of its table on to the views.
class DataSource {
public:
    DataSource() = default;
    ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

    LogTable* dataSet() const { return dataSet_; }
    void setDataSet(LogTable* table);

    // A change started in a bound view puts the row into editing.
    bool autoEdit() const { return autoEdit_; }
    void setAutoEdit(bool on) { autoEdit_ = on; }
    // Disabled, the views show nothing.
    bool enabled() const { return enabled_; }
    void setEnabled(bool on);

    // The table's state as the views see it: closed while disabled or unbound.
    DataSetState state() const;
    // A view asks to change the current row: starts an edit when AutoEdit allows it and the
    // table is browsing. True when the row is then in edit or insert state.
    bool edit();

    // Views that show many rows first, then the others; the most recently bound first.
    void notify(DataEvent event, const Field* field = nullptr);
    // The first view of field that takes the focus.
    void focusControl(const Field& field);

private:
    friend class DataLink;
    friend class LogTable;
    void addLink(DataLink& link) { links_.push_back(&link); }
    void removeLink(DataLink& link);

    std::string name_;
    LogTable* dataSet_ = nullptr;
    bool autoEdit_ = true;
    bool enabled_ = true;
    std::vector<DataLink*> links_;
};

}  // namespace errlog::log

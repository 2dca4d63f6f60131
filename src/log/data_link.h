#pragma once

namespace errlog::log {

class DataSource;
class Field;
class LogTable;

// What a data source tells its bound views.
enum class DataEvent {
    ActiveChanged,    // the table opened or closed
    EditingChanged,   // browse, edit or insert began
    DataSetChanged,   // rows were written, dropped or re-read
    DataSetScrolled,  // another row became current
    RecordChanged,    // a field of the current row got a value (the field, or all of them)
    UpdateData,       // hand pending texts to the row now
};

// A view's connection to a data source. Views override the events they care about.
class DataLink {
public:
    DataLink() = default;
    virtual ~DataLink();
    DataLink(const DataLink&) = delete;
    DataLink& operator=(const DataLink&) = delete;

    DataSource* dataSource() const { return source_; }
    void setDataSource(DataSource* source);
    // The table behind the source, when the source is enabled and the table is open.
    LogTable* activeTable() const;
    bool active() const { return activeTable() != nullptr; }

    // Views that show many rows take up the rows before views of the current row only.
    virtual bool showsManyRows() const { return false; }
    virtual void dataEvent(DataEvent event, const Field* field) = 0;
    // Moves the keyboard focus to this view when it shows field; false when it does not.
    virtual bool focusControl(const Field&) { return false; }

private:
    friend class DataSource;
    DataSource* source_ = nullptr;
};

}  // namespace errlog::log

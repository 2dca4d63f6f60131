#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursor.h"
#include "engine/driver.h"
#include "engine/session.h"
#include "log/data_link.h"
#include "log/desktop.h"
#include "log/field.h"

namespace errlog::log {

class DataSource;

enum class DataSetState { Closed, Browse, Edit, Insert };

// The log table `tbError`: one table file opened through the engine, its field list, the
// current row and the editing of it. Every change is passed on to the bound data sources.
class LogTable {
public:
    // How a table is opened; tests put fakes behind it.
    using Opener = std::function<std::unique_ptr<engine::Table>(
        engine::Session&, std::string_view name, std::string_view driverType, engine::OpenMode)>;

    LogTable(engine::Session& engine, Desktop& desktop);
    ~LogTable();
    LogTable(const LogTable&) = delete;
    LogTable& operator=(const LogTable&) = delete;

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    void setOpener(Opener opener) { opener_ = std::move(opener); }

    const std::string& tableName() const { return tableName_; }
    // Refused while the table is open, unless the text is the same.
    void setTableName(std::string name);
    bool validateWithMask() const { return validateWithMask_; }
    void setValidateWithMask(bool on) { validateWithMask_ = on; }

    // Opening an open table does nothing. After a failure the table is closed, except when
    // a view misses its field: that report comes after the table has opened.
    void open();
    // Drops a pending change; never fails.
    void close();
    bool active() const { return state_ != DataSetState::Closed; }
    DataSetState state() const { return state_; }
    // The row-changed flag: a field got a value since the state last changed.
    bool modified() const { return modified_; }
    // Open read-write.
    bool canModify() const;

    const std::vector<std::unique_ptr<Field>>& fields() const { return fields_; }
    // Looked up without regard to letter case; null when there is none.
    Field* findField(std::string_view name) const;
    const RegionalFormats& formats() const { return desktop_.formats(); }

    // Whether the table numbers its rows: only then do recordCount() and recNo() mean
    // anything to show, and only then may a view address rows by position.
    bool numbersRows() const;
    // A scan of every row of a table that does not number its rows.
    std::uint32_t recordCount();
    bool isEmpty();
    // The current row's position in table order counting from 1; 0 when there is none or
    // the table does not number its rows.
    std::uint32_t recNo() const;
    // The current row's place; nullopt when there is none.
    std::optional<engine::RowPlace> currentPlace() const;
    // Whether a row comes before or after the current one.
    bool hasRowBefore() const;
    bool hasRowAfter() const;
    bool bof() const;
    bool eof() const;
    // Each move leaves the current row first (see checkBrowseMode).
    void first();
    void last();
    void next() { moveBy(1); }
    void prior() { moveBy(-1); }
    std::int64_t moveBy(std::int64_t rows);
    // To the row at position (from 1, clamped to the rows there are) of a table that
    // numbers its rows, as the grid's scroll bar jumps.
    void goTo(std::uint32_t position);
    // To the row at place, or the nearest one when it is gone.
    void goToPlace(engine::RowPlace place);
    // For views that show many rows: the stored values of any row, and its neighbours'
    // places. A row's place is its index (from 0) in a table that numbers its rows.
    engine::Row rowAt(engine::RowPlace place);
    std::optional<engine::RowPlace> placeAfter(engine::RowPlace place);
    std::optional<engine::RowPlace> placeBefore(engine::RowPlace place);

    // Browse to edit with the row locked and read again; on an empty table, insert.
    void edit();
    // A new row before the current one, or after the last one.
    void insert();
    void append();
    // In insert state: where the new row stands among the stored rows (the place of the row
    // it goes before), and whether it follows the last row.
    engine::RowPlace insertPosition() const { return insertPlace_; }
    bool insertingAtEnd() const { return state_ == DataSetState::Insert && insertAtEnd_; }
    // Required fields, pictures, then the engine's write.
    void post();
    void cancel();
    // A row that is gone counts as deleted. When the row at the current place is no longer
    // the one on view (other programs changed or removed rows meanwhile), nothing is
    // deleted: the views show the row there now, then the refusal comes.
    void deleteRecord();
    // Before a move: views hand over their texts, then a changed row is saved, an unchanged
    // one cancelled.
    void checkBrowseMode();
    // The picture the field's text must match: that of the table's validity checks when the
    // table counts as a Paradox table by its name; empty otherwise.
    const std::string& pictureOf(const Field& field) const;

    // The current row's value of the field at index (blank when there is no row).
    const engine::Value& fieldValue(int index);
    void setFieldValue(const Field& field, engine::Value value);

private:
    friend class DataSource;
    void addSource(DataSource& source) { sources_.push_back(&source); }
    void removeSource(DataSource& source);
    void notify(DataEvent event, const Field* field = nullptr);

    void checkActive() const;
    // Throws RecordNotFound when there is no current row.
    engine::RowPlace placeOfCurrent() const;
    void checkCanModify() const;
    void startEngine();
    std::unique_ptr<engine::Table> openEngineTable(const std::string& driverType);
    void setState(DataSetState state);
    void startInsert(bool atEnd);
    void focusField(const Field& field);
    void checkRequiredFields();
    void checkPictures();
    bool countsAsParadoxTable() const;
    // After the cursor arrives on a row and the views show it: the engine's message when
    // the row holds a value a damaged file stores where none can be (it shows blank). Once
    // per arrival, so a grid scrolling past such rows raises no storm of messages.
    void reportImpossibleValues();
    // Moves the cursor with moveCursor; views hear of it when another row became current.
    void jump(const std::function<void()>& moveCursor);
    [[noreturn]] void refuse(const std::string& text) const;

    engine::Session& engine_;
    Desktop& desktop_;
    Opener opener_;
    std::string name_;
    std::string tableName_;
    bool validateWithMask_ = false;  // the form turns it on

    std::unique_ptr<engine::Table> table_;
    std::unique_ptr<engine::Cursor> cursor_;
    std::vector<std::unique_ptr<Field>> fields_;
    DataSetState state_ = DataSetState::Closed;
    bool modified_ = false;
    engine::Row buffer_;                // the row being edited or inserted
    engine::RowPlace insertPlace_ = 0;  // where an inserted row goes
    bool insertAtEnd_ = false;
    std::vector<DataSource*> sources_;
};

}  // namespace errlog::log

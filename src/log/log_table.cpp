/*
 * Runs one engine table as the log dataset: it opens the table, builds a Field per stored column,
 * moves a cursor over the rows, and edits a copy of one row in buffer_ until post() writes it or
 * cancel() drops it. Every move and every start of an edit first calls checkBrowseMode, so a
 * pending change is saved or dropped before the cursor leaves its row. The state changes go
 * through setState, which resets the modified flag and empties the buffer outside edit and insert.
 * Views hear of each change through notify. The check for impossible values runs only after they
 * have been told, so the offending row is already on screen when its message comes.
 */
#include "log/log_table.h"

#include <algorithm>
#include <cctype>

#include "engine/driver_type.h"
#include "engine/engine_error.h"
#include "engine/picture.h"
#include "log/data_source.h"
#include "log/log_error.h"

namespace errlog::log {

namespace {

// Has static lifetime because fieldValue returns it by reference when there is no value to read.
const engine::Value kBlank;

// Shows the wait cursor for one scope and turns it off again even when the guarded call throws.
class WaitCursor {
public:
    explicit WaitCursor(Desktop& desktop) : desktop_(desktop) { desktop_.setWaitCursor(true); }
    ~WaitCursor() { desktop_.setWaitCursor(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    Desktop& desktop_;
};

bool editing(DataSetState state) {
    return state == DataSetState::Edit || state == DataSetState::Insert;
}

}  // namespace

// The default opener asks the session directly; setOpener replaces it.
LogTable::LogTable(engine::Session& engine, Desktop& desktop)
    : engine_(engine),
      desktop_(desktop),
      opener_([](engine::Session& session, std::string_view name, std::string_view type,
                 engine::OpenMode mode) { return session.openTable(name, type, mode); }) {}

// Sources still bound after the table is gone get a null dataSet_, so they cannot reach the
// destroyed object.
LogTable::~LogTable() {
    close();
    for (DataSource* source : sources_) source->dataSet_ = nullptr;
}

void LogTable::refuse(const std::string& text) const {
    throw ComponentError(name_, text);
}

void LogTable::checkActive() const {
    if (!active()) refuse("Cannot perform this operation on a closed dataset");
}

void LogTable::checkCanModify() const {
    if (!canModify()) refuse("Cannot modify a read-only dataset");
}

bool LogTable::canModify() const {
    return table_ && !table_->info().readOnly;
}

void LogTable::setTableName(std::string name) {
    if (name == tableName_) return;
    if (active()) refuse("Cannot perform this operation on an open dataset");
    tableName_ = std::move(name);
}

// A failing start keeps started() false, so the next open calls start() again; the engine's code
// travels on in EngineStartError.
void LogTable::startEngine() {
    if (engine_.started()) return;
    WaitCursor wait(desktop_);
    try {
        engine_.start();
    } catch (const engine::EngineError& e) {
        throw EngineStartError(e.code());
    }
}

// Tries read-write first. TableReadOnly switches to read-only once only, because the check needs
// mode to still be ReadWrite; a second refusal is rethrown. InsufficientRights retries after each
// password the user gives and rethrows when the user declines. Any other engine error is rethrown
// as is.
std::unique_ptr<engine::Table> LogTable::openEngineTable(const std::string& driverType) {
    auto mode = engine::OpenMode::ReadWrite;
    for (;;) {
        try {
            return opener_(engine_, tableName_, driverType, mode);
        } catch (const engine::EngineError& e) {
            if (e.code() == engine::code::TableReadOnly && mode == engine::OpenMode::ReadWrite) {
                mode = engine::OpenMode::ReadOnly;
                continue;
            }
            // Asked again for as long as the engine refuses and the user answers.
            if (e.code() == engine::code::InsufficientRights && desktop_.askPassword(engine_))
                continue;
            throw;
        }
    }
}

// The table, cursor and fields are built in locals and moved into the members only when all of
// them exist, so a failure in opening or in building a field leaves the dataset closed with
// nothing half set.
void LogTable::open() {
    if (active()) return;
    startEngine();
    if (tableName_.empty()) refuse("Missing TableName property");
    auto table = openEngineTable(std::string(engine::driverTypeForName(tableName_)));
    auto cursor = std::make_unique<engine::Cursor>(*table);
    std::vector<std::unique_ptr<Field>> fields;
    const auto& defs = table->info().structure.fields;
    for (std::size_t i = 0; i < defs.size(); ++i)
        fields.push_back(std::make_unique<Field>(*this, static_cast<int>(i), defs[i]));

    table_ = std::move(table);
    cursor_ = std::move(cursor);
    fields_ = std::move(fields);
    setState(DataSetState::Browse);
    // A view that misses its field throws from here: the table stays open.
    notify(DataEvent::ActiveChanged);
    // This can throw after a successful open; the table stays open, with the damaged row on view.
    reportImpossibleValues();
}

// The state turns Closed before the notice, so views already see active() as false. The cursor,
// table and fields live until the end of this scope, so views can still read their fields during
// the notice. The Release destructor frees them even when a view throws.
void LogTable::close() {
    if (!active()) return;
    setState(DataSetState::Closed);
    struct Release {
        LogTable& t;
        ~Release() {
            t.cursor_.reset();
            t.table_.reset();  // ends the engine's cursor and any row lock with it
            t.fields_.clear();
        }
    } release{*this};
    notify(DataEvent::ActiveChanged);
}

// With the buffer emptied, fieldValue reads the cursor's row again.
void LogTable::setState(DataSetState state) {
    state_ = state;
    modified_ = false;
    if (!editing(state)) buffer_.clear();
}

// Null while closed, and also when the structure knows a name that has no built Field.
Field* LogTable::findField(std::string_view name) const {
    if (!table_) return nullptr;
    const int index = table_->info().structure.fieldIndex(name);
    return index >= 0 && static_cast<std::size_t>(index) < fields_.size()
               ? fields_[static_cast<std::size_t>(index)].get()
               : nullptr;
}

// Reports true while closed, so callers that ask before the open take the numbered path.
bool LogTable::numbersRows() const {
    return !table_ || table_->numbersRows();
}
std::uint32_t LogTable::recordCount() {
    return table_ ? table_->rowCount() : 0;
}
// A closed table counts as empty.
bool LogTable::isEmpty() {
    return !table_ || !table_->firstPlace();
}
std::uint32_t LogTable::recNo() const {
    return cursor_ ? cursor_->position() : 0;
}
std::optional<engine::RowPlace> LogTable::currentPlace() const {
    return cursor_ ? cursor_->place() : std::nullopt;
}
engine::RowPlace LogTable::placeOfCurrent() const {
    const auto place = currentPlace();
    if (!place)
        throw engine::EngineError(engine::code::RecordNotFound,
                                  {{engine::code::ContextTable, tableName_}});
    return *place;
}
bool LogTable::hasRowBefore() const {
    const auto place = currentPlace();
    return place && table_->placeBefore(*place);
}
bool LogTable::hasRowAfter() const {
    const auto place = currentPlace();
    return place && table_->placeAfter(*place);
}
bool LogTable::bof() const {
    return !cursor_ || cursor_->bof();
}
bool LogTable::eof() const {
    return !cursor_ || cursor_->eof();
}

// The scroll notice is always sent, but the value check runs only when the row changed, so first()
// on the first row raises no repeated message.
void LogTable::first() {
    checkActive();
    checkBrowseMode();
    const auto before = cursor_->place();
    cursor_->first();
    notify(DataEvent::DataSetScrolled);
    if (cursor_->place() != before) reportImpossibleValues();
}

void LogTable::last() {
    checkActive();
    checkBrowseMode();
    const auto before = cursor_->place();
    cursor_->last();
    notify(DataEvent::DataSetScrolled);
    if (cursor_->place() != before) reportImpossibleValues();
}

// Returns the rows actually moved. On the last row, next() returns 0 and nothing is notified.
std::int64_t LogTable::moveBy(std::int64_t rows) {
    checkActive();
    checkBrowseMode();
    const auto moved = cursor_->moveBy(rows);
    if (moved != 0) {
        notify(DataEvent::DataSetScrolled);
        reportImpossibleValues();
    }
    return moved;
}

void LogTable::goTo(std::uint32_t position) {
    jump([&] { cursor_->goTo(position); });
}

void LogTable::goToPlace(engine::RowPlace place) {
    jump([&] { cursor_->goToPlace(place); });
}

void LogTable::jump(const std::function<void()>& moveCursor) {
    checkActive();
    checkBrowseMode();
    const auto before = cursor_->place();
    moveCursor();
    if (cursor_->place() != before) {
        notify(DataEvent::DataSetScrolled);
        reportImpossibleValues();
    }
}

// Stops at the first bad field. The loop is bounded by both the row and the field list, so a short
// row is not read past its end.
void LogTable::reportImpossibleValues() {
    if (!cursor_->place()) return;
    const auto& row = cursor_->current();
    for (std::size_t i = 0; i < row.size() && i < fields_.size(); ++i) {
        if (engine::isImpossible(row[i]))
            throw engine::EngineError(engine::code::CorruptDateTime,
                                      {{engine::code::ContextField, fields_[i]->name()},
                                       {engine::code::ContextTable, tableName_}});
    }
}

engine::Row LogTable::rowAt(engine::RowPlace place) {
    checkActive();
    return table_->rowAt(place);
}
std::optional<engine::RowPlace> LogTable::placeAfter(engine::RowPlace place) {
    checkActive();
    return table_->placeAfter(place);
}
std::optional<engine::RowPlace> LogTable::placeBefore(engine::RowPlace place) {
    checkActive();
    return table_->placeBefore(place);
}

// In edit or insert the buffer is read, otherwise the cursor's row. A negative index turns into a
// huge size_t and yields blank, as does any index past the end.
const engine::Value& LogTable::fieldValue(int index) {
    const auto i = static_cast<std::size_t>(index);
    if (editing(state_)) return i < buffer_.size() ? buffer_[i] : kBlank;
    if (!cursor_ || !cursor_->place()) return kBlank;
    const auto& row = cursor_->current();
    return i < row.size() ? row[i] : kBlank;
}

// The field must be the very object stored at its index, so a Field of another table, or one left
// over from an earlier open, is refused.
void LogTable::setFieldValue(const Field& field, engine::Value value) {
    if (!editing(state_)) refuse("Dataset not in edit or insert mode");
    const auto i = static_cast<std::size_t>(field.index());
    if (i >= fields_.size() || fields_[i].get() != &field || i >= buffer_.size())
        throw FieldError("Field '" + field.name() + "' does not belong to " + name_);
    buffer_[i] = std::move(value);
    modified_ = true;
    notify(DataEvent::RecordChanged, &field);
}

// With no current row this turns into an insert. The row is locked and returned fresh from the
// engine, padded to the field count, and the cursor is refreshed so views show that same fresh
// row.
void LogTable::edit() {
    checkActive();
    if (editing(state_)) return;
    if (isEmpty() || !cursor_->place()) return insert();
    checkCanModify();
    auto row = table_->lockRowAt(placeOfCurrent());
    row.resize(fields_.size());
    cursor_->refresh();
    buffer_ = std::move(row);
    state_ = DataSetState::Edit;
    modified_ = false;
    notify(DataEvent::EditingChanged);
}

void LogTable::insert() {
    startInsert(false);
}
void LogTable::append() {
    startInsert(true);
}

// Example on a table that numbers its rows, with 10 rows and the cursor at place 3: insert gives
// insertPlace_ 3, not at end, while append gives 10, at end. On an empty table place is empty, so
// both give 0, at end. Without numbering, insertPlace_ is the current place, or 0 when there is
// none.
void LogTable::startInsert(bool atEnd) {
    checkActive();
    checkCanModify();
    checkBrowseMode();
    auto row = table_->newRow();
    row.resize(fields_.size());
    const auto place = cursor_->place();
    if (table_->numbersRows()) {
        const auto count = table_->rowCount();
        insertPlace_ = atEnd || !place ? count : *place;
        insertAtEnd_ = insertPlace_ == count;
    } else {
        // No count to compare with: the new row follows the last one when asked to, or when
        // the current row is the last.
        insertPlace_ = place.value_or(0);
        insertAtEnd_ = atEnd || !place || !table_->placeAfter(*place);
    }
    buffer_ = std::move(row);
    state_ = DataSetState::Insert;
    modified_ = false;
    notify(DataEvent::EditingChanged);
}

void LogTable::focusField(const Field& field) {
    for (DataSource* source : sources_) source->focusControl(field);
}

// The first required, writable, null field gets the focus and the error. The state stays in edit
// or insert, so the user can fill it.
void LogTable::checkRequiredFields() {
    for (const auto& field : fields_) {
        if (field->required() && !field->readOnly() && field->isNull()) {
            focusField(*field);
            throw FieldError("Field '" + field->name() + "' must have a value");
        }
    }
}

// The name is lowercased, must contain ".db" and must end in 'b': "Errors.DB" counts, "log.dbf"
// does not.
bool LogTable::countsAsParadoxTable() const {
    std::string lower = tableName_;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find(".db") != std::string::npos && lower.ends_with('b');
}

const std::string& LogTable::pictureOf(const Field& field) const {
    // Static, so a reference to it stays valid after the call.
    static const std::string none;
    return countsAsParadoxTable() ? field.picture() : none;
}

// Fields without a picture, read-only fields and null fields are skipped; a picture text the
// engine cannot parse checks nothing.
void LogTable::checkPictures() {
    for (const auto& field : fields_) {
        const std::string& text = pictureOf(*field);
        if (text.empty() || field->readOnly() || field->isNull()) continue;
        const engine::Picture picture(text);
        if (picture.valid() && !picture.matches(field->editText())) {
            focusField(*field);
            throw FieldError("Invalid characters. Field : " + field->name());
        }
    }
}

// UpdateData comes first so views hand in their typed texts before the checks. A failed check
// leaves the edit pending. An edit writes at the current place and an insert at insertPlace_. The
// cursor then goes to the place the engine returns for the written row.
void LogTable::post() {
    checkActive();
    if (!editing(state_)) return;
    notify(DataEvent::UpdateData);
    checkRequiredFields();
    if (validateWithMask_) checkPictures();
    const auto place = state_ == DataSetState::Edit ? table_->updateRowAt(placeOfCurrent(), buffer_)
                                                    : table_->insertRowAt(insertPlace_, buffer_);
    setState(DataSetState::Browse);
    cursor_->goToPlace(place);
    notify(DataEvent::DataSetChanged);
}

void LogTable::cancel() {
    checkActive();
    if (!editing(state_)) return;
    // Only an edit holds a lock; an inserted row was never stored.
    if (const auto place = cursor_->place(); state_ == DataSetState::Edit && place)
        table_->unlockRowAt(*place);
    setState(DataSetState::Browse);
    cursor_->refresh();
    notify(DataEvent::DataSetChanged);
}

// In insert state there is no stored row to delete, so the new row is simply dropped.
void LogTable::deleteRecord() {
    checkActive();
    if (state_ == DataSetState::Insert) return cancel();
    if (isEmpty() || !cursor_->place()) refuse("Cannot perform this operation on an empty dataset");
    checkCanModify();
    const auto place = placeOfCurrent();
    bool shown = true;
    try {
        // Rows are deleted by position: a row that other programs removed or changed since
        // the views showed it must not take whatever row now stands there with it. A row
        // in edit state is held by our lock already, which the engine checks.
        if (state_ == DataSetState::Browse) {
            // The row as locked now is compared with the row the cursor last read.
            shown = table_->lockRowAt(place) == cursor_->current();
            try {
                if (shown) table_->deleteRowAt(place);  // frees the lock with the row
            } catch (...) {
                // A failed delete must not leave the row locked.
                table_->unlockRowAt(place);
                throw;
            }
            if (!shown) table_->unlockRowAt(place);
        } else {
            table_->deleteRowAt(place);
        }
    } catch (const engine::EngineError& e) {
        // Errors of the not-found category count as success; any other engine error leaves the
        // state unchanged.
        if (e.category() != engine::NotFoundCategory) throw;  // already gone: done
    }
    setState(DataSetState::Browse);
    cursor_->refresh();
    notify(DataEvent::DataSetChanged);
    // The user sees the row as it is now, and is told that nothing was deleted.
    if (!shown)
        throw engine::EngineError(engine::code::RecordChanged,
                                  {{engine::code::ContextTable, tableName_}});
    reportImpossibleValues();
}

// Since post can throw, a move is refused while the pending row cannot be saved.
void LogTable::checkBrowseMode() {
    if (!editing(state_)) return;
    notify(DataEvent::UpdateData);
    if (modified_)
        post();
    else
        cancel();
}

void LogTable::removeSource(DataSource& source) {
    std::erase(sources_, &source);
}

// Iterates over a copy, so a source may bind or unbind itself while it is being notified.
void LogTable::notify(DataEvent event, const Field* field) {
    const auto sources = sources_;
    for (DataSource* source : sources) source->notify(event, field);
}

}  // namespace errlog::log

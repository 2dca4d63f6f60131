/*
 * Draws and drives a scrolling grid over the active log table: a title row, an indicator column,
 * and a window of rows that LogRowsModel keeps around the current record. Columns come from
 * tab-separated GridColumnList entries, laid out against the table's fields. The current record
 * lives in the table and the current column in currentCol_. Keys, clicks, the wheel and the
 * vertical bar move the table, and its data events then refit the rows, bars and editor. One
 * GridCellEditor opens over the current cell; its text reaches the field only through
 * handEditorText, which checks the field's picture first.
 */
#include "ui/db_grid.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include "engine/picture.h"
#include "log/data_source.h"
#include "log/field.h"
#include "log/log_error.h"
#include "log/log_table.h"
#include "ui/beep.h"
#include "ui/cancel_mode.h"
#include "ui/confirm_box.h"
#include "ui/failure_report.h"
#include "ui/grid_cell_editor.h"
#include "ui/log_rows_model.h"
#include "ui/memo_dialog.h"
#include "ui/modal.h"
#include "ui/scroll_bar_option.h"

namespace errlog::ui {

namespace {

using log::DataSetState;

// The indicator glyph's box in pixels; drawGlyph centres this box in the indicator cell.
constexpr int kGlyphWidth = 6;
constexpr int kGlyphHeight = 11;
// Text is inset this many pixels from each side of a cell.
constexpr int kCellMargin = 2;
constexpr int kResizeGrip = 2;  // pixels either side of a title's right border
constexpr int kNotch = 120;     // wheel delta of one notch
// The vertical scroll bar's positions for rows that are walked, not counted.
constexpr int kWalkedTop = 0;
constexpr int kWalkedMiddle = 1;
constexpr int kWalkedBottom = 2;

// Message of the LogError that handEditorText throws when the editor's text does not match the
// field's picture.
const char* const kInvalidInput = "Invalid input value.  Use escape key to abandon changes";

// Edit and Insert both count as a row being edited; escapeKey uses this to decide whether there is
// a row edit to cancel.
bool editing(DataSetState state) {
    return state == DataSetState::Edit || state == DataSetState::Insert;
}

// Example: an indicator cell 16 pixels high puts the 11-pixel glyph at (16 - 11) / 2 = 2 pixels
// below the cell's top.
void drawGlyph(QPainter& p, const QRect& cell, DataSetState state) {
    const int x = cell.x() + (cell.width() - kGlyphWidth) / 2;
    const int y = cell.y() + (cell.height() - kGlyphHeight) / 2;
    // save and restore keep the antialiasing and pen changes from reaching the cell text painted
    // afterwards.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::black);
    p.setBrush(Qt::black);
    switch (state) {
        case DataSetState::Browse: {
            // The three points make a right-pointing triangle, with its left edge at x and its tip
            // at the box's vertical middle.
            const QPoint triangle[] = {
                {x, y}, {x + kGlyphWidth - 1, y + kGlyphHeight / 2}, {x, y + kGlyphHeight - 1}};
            p.drawPolygon(triangle, 3);
            break;
        }
        case DataSetState::Edit:  // an I-beam
            p.fillRect(x, y, kGlyphWidth, 1, Qt::black);
            p.fillRect(x, y + kGlyphHeight - 1, kGlyphWidth, 1, Qt::black);
            p.fillRect(x + 2, y, 2, kGlyphHeight, Qt::black);
            break;
        case DataSetState::Insert:  // an asterisk in the middle of the box
            // A vertical bar and two diagonals that cross at its middle.
            p.fillRect(x + 2, y + 2, 2, kGlyphHeight - 4, Qt::black);
            p.drawLine(x, y + 3, x + kGlyphWidth - 1, y + kGlyphHeight - 4);
            p.drawLine(x, y + kGlyphHeight - 4, x + kGlyphWidth - 1, y + 3);
            break;
        case DataSetState::Closed:
            break;
    }
    p.restore();
}

// A raised cell of the title row or the indicator column.
void drawFixedCell(QPainter& p, const QRect& cell, const QPalette& palette) {
    // Light lines on the top and left and dark ones just outside the bottom and right give the
    // raised look. The dark lines fall on the one-pixel gap the layout leaves after each cell.
    p.fillRect(cell, palette.color(QPalette::Button));
    p.setPen(palette.color(QPalette::Light));
    p.drawLine(cell.topLeft(), cell.topRight());
    p.drawLine(cell.topLeft(), cell.bottomLeft());
    p.setPen(palette.color(QPalette::Dark));
    p.drawLine(cell.x(), cell.bottom() + 1, cell.right() + 1, cell.bottom() + 1);
    p.drawLine(cell.right() + 1, cell.y(), cell.right() + 1, cell.bottom() + 1);
}

}  // namespace

// Each entry gives, separated by tabs, the field name, the width in characters and the title, with
// an optional fourth part.
QStringList DbGrid::defaultColumnList() {
    return {
        QStringLiteral("AppName\t3\tApp\tF"),
        QStringLiteral("Cas\t18\tNastanek\tF"),
        QStringLiteral("TickCount\t10\tTick Count\tF"),
        QStringLiteral("FormName\t20\tFormName"),
        QStringLiteral("ControlName\t20\tControlName"),
        QStringLiteral("SenderName\t20\tSenderName"),
        QStringLiteral("ObjectName\t39\tObjectName\tF"),
        QStringLiteral("Operation\t7\tOperation"),
        QStringLiteral("ExceptObject\t20\tExceptObject"),
        QStringLiteral("BuildNo\t10\tBuildNo"),
        QStringLiteral("Error\t255\tError"),
    };
}

// The vertical bar is always shown because its value reports the current record, not a scroll
// offset. Its actions and thumb releases move the table. An event filter on both bars catches
// presses, the wheel and cancel-mode events.
DbGrid::DbGrid(QWidget* parent)
    : QAbstractScrollArea(parent),
      list_(defaultColumnList()),
      model_(std::make_unique<LogRowsModel>()) {
    setFocusPolicy(Qt::StrongFocus);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Base);
    // Mouse tracking lets mouseMoveEvent change the cursor over title borders with no button held.
    viewport()->setMouseTracking(true);
    // The single cell editor, reused for every cell; editorOpen tells from its visibility whether
    // it is open.
    editor_ = new GridCellEditor(*this);
    QScrollBar* bar = verticalScrollBar();
    connect(bar, &QAbstractSlider::actionTriggered, this, &DbGrid::verticalAction);
    connect(bar, &QAbstractSlider::sliderReleased, this, &DbGrid::verticalReleased);
    bar->installEventFilter(this);
    horizontalScrollBar()->installEventFilter(this);
    // The metrics must come before the layout, since column widths are computed from charWidth_.
    updateMetrics();
    layoutColumns();
}

DbGrid::~DbGrid() {
    // The editor goes while the grid is whole, so its last focus event finds no half-grid.
    delete std::exchange(editor_, nullptr);
}

// The editor is hidden before the list is replaced, since it belongs to a column of the old
// layout; its text is dropped, not handed on.
void DbGrid::setSelected(const QStringList& entries) {
    hideEditor();
    list_ = GridColumnList(entries);
    layoutColumns();
}

// --- Layout -------------------------------------------------------------------------------

void DbGrid::updateMetrics() {
    // charWidth_ is the advance of '0', the unit of the entries' widths. For example, a font 13
    // pixels high gives rowHeight_ 13 + 2 + 1 = 16.
    const QFontMetrics metrics(font());
    charWidth_ = metrics.horizontalAdvance(QLatin1Char('0'));
    rowHeight_ = metrics.height() + 2 + 1;  // text, margins, the row line
    // The title font follows the grid's font.
    titleHeight_ = metrics.height() * kTitleLines + 4;
}

// Rebuilds columns_ from the list against the active table. With no table, every entry stays as a
// column with a null field that shows no data.
void DbGrid::layoutColumns() {
    log::LogTable* table = activeTable();
    if (table) {
        // Entries of fields this table lacks are gone for the rest of the run.
        for (int i = 0; i < list_.size();) {
            // i advances only when the entry stays, because remove shifts the next entry into
            // place i.
            if (table->findField(list_.fieldName(i).toStdString()))
                ++i;
            else
                list_.remove(i);
        }
    }
    const QFontMetrics metrics(font());
    columns_.clear();
    for (int i = 0; i < list_.size(); ++i) {
        Column c;
        c.field = table ? table->findField(list_.fieldName(i).toStdString()) : nullptr;
        c.title = list_.title(i);
        c.readOnlyFlag = list_.readOnlyFlag(i);
        int titleWidth = 0;
        for (const QString& line : c.title.split(QLatin1Char('~')))
            titleWidth = std::max(titleWidth, metrics.horizontalAdvance(line));
        // The width is the larger of the entry's characters and the widest title line, plus 4 in
        // each case. For example, 10 characters at a charWidth_ of 7 give 74 pixels, unless some
        // title line is wider than 70.
        c.width = std::max(list_.widthChars(i) * charWidth_ + 4, titleWidth + 4);
        // Only columns whose field exists and can be written are tab stops, so Tab skips the
        // others.
        c.tabStop = c.field && !c.field->readOnly() && !c.readOnlyFlag;
        columns_.push_back(c);
    }
    // Clamping keeps currentCol_ and leftCol_ valid after columns vanish; with no columns, both
    // become 0.
    currentCol_ = std::clamp(currentCol_, 0, std::max(0, columnCount() - 1));
    leftCol_ = std::clamp(leftCol_, 0, maxLeftColumn());
    adjustWindow();
}

// Only whole rows count, and at least one. For example, a viewport of 100 pixels with 20-pixel
// titles and 16-pixel rows holds (100 - 20) / 16 = 5.
int DbGrid::visibleRowCount() const {
    return std::max(1, (viewport()->height() - titleHeight_) / std::max(1, rowHeight_));
}

int DbGrid::rowCount() const {
    return model_->rowCount();
}

int DbGrid::currentRow() const {
    return model_->currentRow();
}

// Fits the model's window of rows to the current record. It then updates everything that depends
// on that window: the visible column, the scroll bars, the editor's place and a repaint.
void DbGrid::adjustWindow() {
    const int visible = visibleRowCount();
    std::exception_ptr failure;
    // A model that walks rows has no row numbers to scroll by, so the window always starts at row
    // 0. The model picks the rows around the current one, centring them when centerNext_ asks for
    // it.
    if (model_->walksRows()) {
        topRow_ = 0;
        failure = model_->walkRows(visible, centerNext_);
    } else {
        keepWindowOfNumberedRows(visible);
        failure = model_->keepRows(topRow_, visible);
    }
    // centerNext_ is used up by this one adjustment.
    centerNext_ = false;
    // A read failure is reported only once per table, because ActiveChanged clears the flag. It is
    // queued through reportLater, so the message comes after the current event has finished.
    if (failure && !readFailureShown_) {
        readFailureShown_ = true;
        reportLater(failure);
    }
    makeColumnVisible();
    updateScrollBars();
    updateEditorGeometry();
    viewport()->update();
}

// Scrolls topRow_ only as far as needed to show the current row, and a jump centres it. For
// example, with 5 visible rows, topRow_ 0 and current row 7, topRow_ becomes 3; with centerNext_
// it becomes 7 - 2 = 5.
void DbGrid::keepWindowOfNumberedRows(int visible) {
    const int total = rowCount();
    const int current = currentRow();
    if (current >= 0) {
        if (centerNext_)
            topRow_ = current - (visible - 1) / 2;
        else if (current < topRow_)
            topRow_ = current;
        else if (current >= topRow_ + visible)
            topRow_ = current - visible + 1;
    }
    // The rows fill the grid down to its bottom where the table has enough of them.
    topRow_ = std::clamp(topRow_, 0, std::max(0, total - visible));
}

// Numbered rows give the record number, which starts at 1 and is capped to int. Walked rows give
// only the top, middle or bottom position.
int DbGrid::scrollBarPosition() const {
    const log::LogTable* table = activeTable();
    if (!table) return 0;
    // A new row has no position yet: the bar stays where it was.
    if (table->state() == DataSetState::Insert) return verticalScrollBar()->value();
    if (model_->walksRows()) {
        if (!table->hasRowBefore()) return kWalkedTop;
        return table->hasRowAfter() ? kWalkedMiddle : kWalkedBottom;
    }
    return static_cast<int>(std::min<std::uint32_t>(table->recNo(), INT32_MAX));
}

void DbGrid::updateScrollBars() {
    QScrollBar* bar = verticalScrollBar();
    log::LogTable* table = activeTable();
    if (table && model_->walksRows()) {
        // Without a count, the thumb shows only whether the row is the first, the last or
        // one between.
        bar->setRange(kWalkedTop, table->currentPlace() ? kWalkedBottom : kWalkedTop);
        bar->setPageStep(1);
        bar->setSingleStep(1);
        bar->setValue(scrollBarPosition());
    } else if (const auto count =
                   table ? std::min<std::uint32_t>(table->recordCount(), INT32_MAX) : 0;
               count == 0) {
        // An empty or closed table leaves a bar with nothing to scroll.
        bar->setRange(0, 0);
    } else {
        // The range runs from record 1 to the count, and the page step is the number of visible
        // rows, so the thumb's size shows the share of records on screen.
        bar->setRange(1, static_cast<int>(count));
        bar->setPageStep(visibleRowCount());
        bar->setSingleStep(1);
        bar->setValue(scrollBarPosition());
    }
    // The horizontal bar counts columns, not pixels: its value is leftCol_, with one step per
    // column.
    QScrollBar* across = horizontalScrollBar();
    across->setRange(0, maxLeftColumn());
    across->setSingleStep(1);
    across->setPageStep(1);
    across->setValue(leftCol_);
}

// Returns -1 for a column scrolled off to the left or out of range. Each column is followed by a
// one-pixel gap for its grid line. For example, with dataLeft at 12 and widths of 50 and 30, the
// column two after leftCol_ starts at 12 + 51 + 31 = 94.
int DbGrid::columnLeft(int column) const {
    if (column < leftCol_ || column >= columnCount()) return -1;
    int x = dataLeft();
    for (int i = leftCol_; i < column; ++i) x += columns_[static_cast<std::size_t>(i)].width + 1;
    return x;
}

// Walks back from the last column while the next one to the left still fits, so the last columns
// just fill the viewport. The result is the highest useful leftCol_.
int DbGrid::maxLeftColumn() const {
    const int n = columnCount();
    if (n == 0) return 0;
    const int room = viewport()->width() - dataLeft();
    int left = n - 1;
    int used = columns_.back().width + 1;
    while (left > 0 && used + columns_[static_cast<std::size_t>(left - 1)].width + 1 <= room) {
        --left;
        used += columns_[static_cast<std::size_t>(left)].width + 1;
    }
    return left;
}

// Moves leftCol_ only as far as needed. It moves left when the current column lies before
// leftCol_. Otherwise it moves right one column at a time until the current column's right edge
// fits, or until that column is the first one shown.
void DbGrid::makeColumnVisible() {
    if (columnCount() == 0) return;
    if (currentCol_ < leftCol_) leftCol_ = currentCol_;
    const int right = viewport()->width();
    while (leftCol_ < currentCol_ &&
           columnLeft(currentCol_) + columns_[static_cast<std::size_t>(currentCol_)].width > right)
        ++leftCol_;
}

// The pixel after each column's right edge counts as part of that column, matching the one-pixel
// gaps in columnLeft.
int DbGrid::columnAt(int x) const {
    if (x < dataLeft()) return -1;
    int left = dataLeft();
    for (int i = leftCol_; i < columnCount(); ++i) {
        const int width = columns_[static_cast<std::size_t>(i)].width;
        if (x < left + width + 1) return i;
        left += width + 1;
    }
    return -1;
}

// Points in the title row, below the last whole visible row, or past the table's last row give -1.
int DbGrid::rowAt(int y) const {
    if (y < titleHeight_) return -1;
    const int offset = (y - titleHeight_) / rowHeight_;
    if (offset >= visibleRowCount()) return -1;
    const int row = topRow_ + offset;
    return row < rowCount() ? row : -1;
}

// Finds a title border within kResizeGrip pixels of x and returns the column to its left. The
// search stops once columns run past the viewport's right edge.
int DbGrid::resizeBorderAt(int x) const {
    int left = dataLeft();
    for (int i = leftCol_; i < columnCount(); ++i) {
        const int border = left + columns_[static_cast<std::size_t>(i)].width;
        if (std::abs(x - border) <= kResizeGrip) return i;
        left = border + 1;
        if (left > viewport()->width()) break;
    }
    return -1;
}

// Cells scrolled off in any direction give an empty rect. The height leaves out the row's bottom
// line.
QRect DbGrid::cellRect(int row, int column) const {
    const int x = columnLeft(column);
    const int offset = row - topRow_;
    if (x < 0 || offset < 0 || offset >= visibleRowCount()) return {};
    return {x, titleHeight_ + offset * rowHeight_, columns_[static_cast<std::size_t>(column)].width,
            rowHeight_ - 1};
}

QRect DbGrid::indicatorRect(int row) const {
    const int offset = row - topRow_;
    if (offset < 0 || offset >= visibleRowCount()) return {};
    return {0, titleHeight_ + offset * rowHeight_, kIndicatorWidth, rowHeight_ - 1};
}

QRect DbGrid::titleRect(int column) const {
    const int x = columnLeft(column);
    if (x < 0) return {};
    return {x, 0, columns_[static_cast<std::size_t>(column)].width, titleHeight_ - 1};
}

void DbGrid::updateEditorGeometry() {
    if (!editorOpen()) return;
    // With no current row, as in an empty table, the editor is placed on row 0.
    const QRect cell = cellRect(std::max(currentRow(), 0), currentCol_);
    if (cell.isEmpty())
        editor_->move(-cell.width() - 10000, 0);  // scrolled away; it comes back with the cell
    else
        editor_->setGeometry(cell);
}

QString DbGrid::columnFieldName(int column) const {
    return column >= 0 && column < columnCount() ? list_.fieldName(column) : QString();
}

// Titles are empty while no table is open, matching the blank titles that paintTitles draws.
QString DbGrid::columnTitle(int column) const {
    const Column* c = this->column(column);
    return c && activeTable() ? c->title : QString();
}

int DbGrid::columnWidth(int column) const {
    const Column* c = this->column(column);
    return c ? c->width : 0;
}

bool DbGrid::columnIsTabStop(int column) const {
    const Column* c = this->column(column);
    return c && c->tabStop;
}

const DbGrid::Column* DbGrid::column(int index) const {
    return index >= 0 && index < columnCount() ? &columns_[static_cast<std::size_t>(index)]
                                               : nullptr;
}

// Empty for a column without a field and while no table is open; otherwise the model supplies the
// text of that row.
QString DbGrid::displayText(int row, int column) const {
    const Column* c = this->column(column);
    if (!c || !c->field || !activeTable()) return {};
    return QString::fromStdString(model_->displayText(row, *c->field));
}

QString DbGrid::cellText(int row, int column) const {
    return displayText(row, column);
}

QAbstractItemModel* DbGrid::model() const {
    return model_.get();
}

// The model's column is the field's index in the table, not the grid column; a column without a
// field maps to 0.
QModelIndex DbGrid::currentIndex() const {
    const Column* c = column(currentCol_);
    return model_->index(currentRow(), c && c->field ? c->field->index() : 0);
}

// --- Data events --------------------------------------------------------------------------

void DbGrid::dataEvent(log::DataEvent event, const log::Field* field) {
    switch (event) {
        case log::DataEvent::ActiveChanged:
            // The editor's field belongs to the old table, so the editor goes first. The new table
            // may lack some fields, and layoutColumns then drops their entries.
            hideEditor();
            model_->reset(activeTable());
            readFailureShown_ = false;
            topRow_ = leftCol_ = currentCol_ = 0;
            layoutColumns();
            break;
        case log::DataEvent::EditingChanged:
            // The editor stays open here; refreshEditor only replaces a text the user has not
            // changed.
            model_->refresh();
            refreshEditor();
            adjustWindow();
            break;
        case log::DataEvent::DataSetChanged:
            // DataSetChanged and DataSetScrolled close the editor because the row under it may now
            // be another; text not yet handed on is dropped.
            hideEditor();
            model_->refresh();
            adjustWindow();
            break;
        case log::DataEvent::DataSetScrolled:
            hideEditor();
            adjustWindow();
            break;
        case log::DataEvent::RecordChanged:
            // A change to one field refreshes the editor only when it is the editor's field; a
            // null field means the whole record changed.
            if (!field || field == editorField_) refreshEditor();
            viewport()->update();
            break;
        case log::DataEvent::UpdateData:
            // handEditorText may throw on a picture mismatch, and the exception goes back to
            // whoever raised UpdateData.
            handEditorText();
            break;
    }
}

// --- Cell editor --------------------------------------------------------------------------

bool DbGrid::editorOpen() const {
    // editor_ is null only once the destructor has started.
    return editor_ && !editor_->isHidden();
}

bool DbGrid::editorChanged() const {
    return editorOpen() && editor_->changed();
}

// Everything must hold at once: an open table, a grid that is not read-only, a field that can be
// modified, and no read-only flag in the column's entry.
bool DbGrid::cellEditable(int column) const {
    const log::LogTable* table = activeTable();
    const Column* c = this->column(column);
    return table && !readOnly_ && c && c->field && c->field->canModify() && !c->readOnlyFlag;
}

// The cell is checked before the data source is asked to start an edit, so a read-only cell never
// puts the row in edit state.
bool DbGrid::canEditModify() {
    return cellEditable(currentCol_) && dataSource()->edit();
}

// Empty when no editor field is set or the field has no picture, as well as for a malformed one.
std::string DbGrid::editorPicture() const {
    const log::LogTable* table = activeTable();
    if (!table || !editorField_) return {};
    const std::string& text = table->pictureOf(*editorField_);
    // A malformed picture counts as none, as at the save.
    return !text.empty() && engine::Picture(text).valid() ? text : std::string();
}

// Does nothing when the editor is already open, when the cell cannot be edited, or for a memo
// field, whose text is edited in MemoDialog instead.
void DbGrid::openEditor() {
    if (editorOpen() || !cellEditable(currentCol_)) return;
    log::Field* field = columns_[static_cast<std::size_t>(currentCol_)].field;
    if (field->isMemo()) return;
    editorField_ = field;
    editor_->setFont(font());
    // A field without a size gets the limit of 32767.
    editor_->setMaxLength(field->size() > 0 ? field->size() : 32767);
    editor_->setAlignment(field->alignment() == log::FieldAlignment::Right ? Qt::AlignRight
                                                                           : Qt::AlignLeft);
    editor_->showValue(QString::fromStdString(field->editText()));
    editor_->show();
    updateEditorGeometry();
    // The focus moves to the editor, which hasGridFocus counts as the grid's own.
    editor_->setFocus();
    viewport()->update();
}

void DbGrid::hideEditor() {
    if (!editorOpen()) return;
    // A hidden widget that has the focus lets Qt pass the focus along the chain, so the grid takes
    // it first to keep it here.
    if (editor_->hasFocus()) setFocus();
    editor_->hide();
    // Unhanded text is discarded here; callers that want it kept call handEditorText first.
    editor_->setChanged(false);
    editorField_ = nullptr;
    viewport()->update();
}

void DbGrid::refreshEditor() {
    // A text the user has not changed follows the field; the same text keeps the caret.
    if (!editorOpen() || editor_->changed() || !editorField_) return;
    const QString text = QString::fromStdString(editorField_->editText());
    if (text != editor_->text()) editor_->showValue(text);
}

// Only changed text is written. An empty text passes even with a picture, so a field can be
// cleared. A mismatch throws before the field is touched, leaving the editor open with its text
// still marked changed.
void DbGrid::handEditorText() {
    if (!editorChanged() || !editorField_) return;
    const QString text = editor_->text();
    const std::string picture = editorPicture();
    if (!picture.empty() && !text.isEmpty() &&
        !engine::Picture(picture).matches(text.toStdString()))
        throw log::LogError(kInvalidInput);
    editorField_->setText(text.toStdString());
    editor_->setChanged(false);
}

// --- Keyboard -----------------------------------------------------------------------------

bool DbGrid::event(QEvent* event) {
    // A cancel-mode event ends a title drag here; the scroll bars' own presses are ended in
    // eventFilter.
    if (event->type() == cancelModeEventType()) {
        cancelTitleDrag();
        return true;
    }
    // Tab moves between cells (dgTabs), so the window's focus chain does not get it.
    if (QKeyEvent* tab = cellTabPress(event)) {
        keyPressEvent(tab);
        return true;
    }
    return QAbstractScrollArea::event(event);
}

// An ignored key goes on to the parent widget.
void DbGrid::keyPressEvent(QKeyEvent* event) {
    if (handleKey(*event))
        event->accept();
    else
        event->ignore();
}

// Returns whether the key was used. With no table only Tab and Backtab are taken, so Tab never
// leaves the grid through the focus chain.
bool DbGrid::handleKey(const QKeyEvent& event) {
    // The keypad modifier is dropped so that the number pad's arrows and Enter act as the main
    // ones. Alt and Meta combinations are passed on.
    const auto mods = event.modifiers() & ~Qt::KeypadModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    const int key = event.key();
    log::LogTable* table = activeTable();
    if (!table) return key == Qt::Key_Tab || key == Qt::Key_Backtab;
    if (mods & (Qt::AltModifier | Qt::MetaModifier)) return false;
    switch (key) {
        case Qt::Key_Up:
            priorRecord();
            return true;
        case Qt::Key_Down:
            nextRecord();
            return true;
        case Qt::Key_PageUp:
            // Page keys move by the number of whole visible rows, wherever the current row sits in
            // the window.
            table->moveBy(-visibleRowCount());
            return true;
        case Qt::Key_PageDown:
            table->moveBy(visibleRowCount());
            return true;
        case Qt::Key_Home:
            if (ctrl)
                table->first();
            else
                moveToColumn(0);
            return true;
        case Qt::Key_End:
            if (ctrl)
                table->last();
            else
                moveToColumn(columnCount() - 1);
            return true;
        case Qt::Key_Left:
            moveToColumn(std::max(currentCol_ - 1, 0));
            return true;
        case Qt::Key_Right:
            moveToColumn(std::min(currentCol_ + 1, columnCount() - 1));
            return true;
        case Qt::Key_Tab:
            tab(mods & Qt::ShiftModifier);
            return true;
        case Qt::Key_Backtab:
            tab(true);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            enterKey();
            return true;
        case Qt::Key_F2:
            f2Key();
            return true;
        case Qt::Key_Escape:
            escapeKey();
            return true;
        case Qt::Key_Insert:
            // Every Insert is consumed, but only a plain Insert inserts a row.
            if (mods == Qt::NoModifier) insertKey();
            return true;
        case Qt::Key_Delete:
            // Without Ctrl, and in an open editor, Delete works on text only.
            if (ctrl && !editorOpen()) deleteKey();
            return true;
        default:
            // Backspace, or printable text without Ctrl, goes to typeKey; other Ctrl combinations
            // return false and go on.
            if (!ctrl && (key == Qt::Key_Backspace || isPrintableText(event.text()))) {
                typeKey(event);
                return true;
            }
            return false;
    }
}

void DbGrid::priorRecord() {
    log::LogTable* table = activeTable();
    // Up from an untouched row appended at the end drops it.
    if (table->insertingAtEnd() && !table->modified() && !editorChanged()) {
        table->cancel();
        return;
    }
    table->moveBy(-1);
}

// Down has three outcomes. An untouched new row stays if it was appended at the end and is
// cancelled if it was inserted elsewhere. The last row appends a new one where the grid and the
// table allow it. Any other row moves one down.
void DbGrid::nextRecord() {
    log::LogTable* table = activeTable();
    if (table->state() == DataSetState::Insert && !table->modified() && !editorChanged()) {
        // An untouched new row: dropped, unless it was appended at the end.
        if (!table->insertingAtEnd()) table->cancel();
        return;
    }
    // currentIsLast comes from the model, so appending is decided by the row shown last, not by a
    // record count.
    if (model_->currentIsLast() && !readOnly_ && table->canModify()) {
        table->append();
        hideEditor();
        return;
    }
    table->moveBy(1);
}

// When the column changes, the editor's text goes to its field first. A picture mismatch throws
// there, and the current column stays as it was.
void DbGrid::moveToColumn(int column) {
    if (column < 0 || column >= columnCount()) return;
    if (column != currentCol_) {
        handEditorText();
        hideEditor();
        currentCol_ = column;
    }
    // Even the same column comes back into view when scrolled away.
    makeColumnVisible();
    updateScrollBars();
    viewport()->update();
}

// Tab looks for the next tab stop in this row. Past the last one, it goes down a record (which may
// append one) and lands on the first tab stop; Shift+Tab mirrors this. With no tab stop at all,
// Tab does nothing.
void DbGrid::tab(bool backwards) {
    const int n = columnCount();
    if (backwards) {
        for (int c = currentCol_ - 1; c >= 0; --c)
            if (columnIsTabStop(c)) return moveToColumn(c);
        // Example: tab stops at columns 1 and 3, current column 1, Shift+Tab. There is no stop
        // before 1, so last is 3, the record above becomes current, and column 3 is chosen.
        int last = n - 1;
        while (last >= 0 && !columnIsTabStop(last)) --last;
        if (last < 0) return;
        priorRecord();
        moveToColumn(last);
    } else {
        for (int c = currentCol_ + 1; c < n; ++c)
            if (columnIsTabStop(c)) return moveToColumn(c);
        int first = 0;
        while (first < n && !columnIsTabStop(first)) ++first;
        if (first == n) return;
        nextRecord();
        moveToColumn(first);
    }
}

// Enter hands on and closes an open editor, or otherwise tries to open one; neither posts the row.
void DbGrid::enterKey() {
    if (editorOpen()) {
        handEditorText();
        hideEditor();
        return;
    }
    // A memo cell has no editor to open; only F2 and a double-click show its dialog.
    openEditor();
}

void DbGrid::f2Key() {
    const Column* c = column(currentCol_);
    if (c && c->field && c->field->isMemo())
        openMemoDialog();
    else
        openEditor();
}

// Esc undoes in two steps. First it takes back a changed editor text. Only a second Esc cancels
// the row's edit, asking first when the row holds changes.
void DbGrid::escapeKey() {
    log::LogTable* table = activeTable();
    if (editorChanged()) {
        editor_->showValue(QString::fromStdString(editorField_->editText()));
        hideEditor();
        return;
    }
    if (editing(table->state())) {
        // An untouched row is cancelled without a question; a changed one is cancelled only after
        // the user agrees to discard it.
        if (!table->modified() || confirmDiscard(this)) table->cancel();
    }
    hideEditor();
}

void DbGrid::insertKey() {
    if (readOnly_) return;
    activeTable()->insert();
    hideEditor();
}

// Only Ctrl+Delete reaches this, and only with the editor closed; the record is deleted only on
// the OK of confirmDelete.
void DbGrid::deleteKey() {
    log::LogTable* table = activeTable();
    if (readOnly_ || !table->canModify()) return;
    if (confirmDelete(this)) table->deleteRecord();
}

// Typing on a closed cell starts the edit. Backspace opens the editor on the field's text, applies
// one backspace and marks it changed. A printable key hands its text to the editor through
// typeText.
void DbGrid::typeKey(const QKeyEvent& event) {
    const Column* c = column(currentCol_);
    // Keys on a cell that cannot be edited are dropped without a sound.
    if (!cellEditable(currentCol_) || c->field->isMemo()) return;
    if (event.key() == Qt::Key_Backspace) {
        if (!canEditModify()) return;
        openEditor();
        editor_->backspace();
        editor_->setChanged(true);
        return;
    }
    // The typed character replaces the whole text: test it against an empty text first,
    // so that a refused key neither starts an edit nor opens the editor.
    const auto chars = event.text().toUcs4();
    if (!c->field->isValidChar(chars.front())) return beep();
    const engine::Picture picture(activeTable()->pictureOf(*c->field));
    // An invalid or empty picture adds no check on the key.
    if (picture.valid() && !picture.text().empty() && !picture.type("", chars.front()))
        return beep();
    // If no edit can start, the key is dropped without a sound.
    if (!canEditModify()) return;
    openEditor();
    editor_->typeText(event.text());
}

// The dialog is read-only when the cell cannot be edited. The field holds CR LF line breaks while
// the dialog works with LF, so the text is converted both ways. An unchanged text writes nothing
// and starts no edit.
void DbGrid::openMemoDialog() {
    const Column* c = column(currentCol_);
    if (!c || !c->field) return;
    const bool editable = cellEditable(currentCol_);
    QString text = QString::fromStdString(c->field->asString());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    MemoDialog dialog(QString::fromStdString(c->field->name()), text, !editable, this);
    if (execModal(dialog) != QDialog::Accepted || !editable) return;
    QString changed = dialog.text();
    // The edit starts only after the dialog closes with a change, so cancelling the dialog never
    // leaves the row in Edit state.
    if (changed == text || !canEditModify()) return;
    changed.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    c->field->setText(changed.toStdString());
}

// --- Moving the current record ------------------------------------------------------------

void DbGrid::moveToRow(int row) {
    // row is a 0-based index into the grid's rows.
    log::LogTable* table = activeTable();
    if (row == currentRow()) return;
    if (model_->walksRows()) {
        // The clicked row keeps its place, whatever leaving a new row does to the others.
        const auto place = model_->placeOfRow(row);
        table->checkBrowseMode();
        if (place) table->goToPlace(*place);
        return;
    }
    if (table->state() == DataSetState::Insert) {
        // Leaving the new row first decides whether the rows below it move up again.
        const int inserted = static_cast<int>(table->insertPosition());
        const auto before = table->recordCount();
        table->checkBrowseMode();
        // When the count is unchanged, the rows shown below the new one move up by one. For
        // example, a click on row 5 with the new row at 3 becomes row 4.
        if (table->recordCount() == before && row > inserted) --row;
    }
    // goTo numbers records from 1, so row 4 is record 5.
    table->goTo(static_cast<std::uint32_t>(row) + 1);
}

// Turns a scroll bar position into a move. Walked rows understand only the top and the bottom, and
// the middle moves nothing. Numbered positions are record numbers, and the row landed on is
// centred.
void DbGrid::jumpTo(int position) {
    log::LogTable* table = activeTable();
    if (!table) return;
    if (model_->walksRows()) {
        if (position == kWalkedTop) table->first();
        if (position == kWalkedBottom) table->last();
        return;
    }
    if (position < 1) return;
    centerNext_ = true;
    // centerNext_ is cleared on failure too, so a later unrelated adjustment does not centre.
    try {
        table->goTo(static_cast<std::uint32_t>(position));
    } catch (...) {
        centerNext_ = false;
        throw;
    }
    centerNext_ = false;
}

// Each bar action becomes a table move. Afterwards the thumb is put back where the table says,
// whether the move worked or failed, except while the thumb is held.
void DbGrid::verticalAction(int action) {
    QScrollBar* bar = verticalScrollBar();
    log::LogTable* table = activeTable();
    if (!table) return;
    try {
        switch (action) {
            case QAbstractSlider::SliderSingleStepAdd:
                table->moveBy(1);
                break;
            case QAbstractSlider::SliderSingleStepSub:
                table->moveBy(-1);
                break;
            case QAbstractSlider::SliderPageStepAdd:
                table->moveBy(visibleRowCount());
                break;
            case QAbstractSlider::SliderPageStepSub:
                table->moveBy(-visibleRowCount());
                break;
            case QAbstractSlider::SliderToMinimum:
                table->first();
                break;
            case QAbstractSlider::SliderToMaximum:
                table->last();
                break;
            case QAbstractSlider::SliderMove:
                if (bar->isSliderDown()) return;  // the thumb moves; the record on release
                jumpTo(bar->sliderPosition());
                break;
            default:
                break;
        }
    } catch (...) {
        bar->setSliderPosition(scrollBarPosition());
        reportFailure(std::current_exception());
        return;
    }
    bar->setSliderPosition(scrollBarPosition());
}

// Releasing the thumb moves to the record it was dropped on.
void DbGrid::verticalReleased() {
    QScrollBar* bar = verticalScrollBar();
    try {
        jumpTo(bar->sliderPosition());
    } catch (...) {
        bar->setValue(scrollBarPosition());
        reportFailure(std::current_exception());
        return;
    }
    bar->setValue(scrollBarPosition());
}

void DbGrid::scrollContentsBy(int dx, int) {
    // Only the columns scroll; rows follow the current record, not the bar.
    if (dx == 0) return;
    // The value is kept within the columns that can be the first shown.
    leftCol_ = std::clamp(horizontalScrollBar()->value(), 0, maxLeftColumn());
    updateEditorGeometry();
    viewport()->update();
}

// The failure is reported from the event loop, after the current handler has returned.
void DbGrid::reportLater(std::exception_ptr failure) {
    QMetaObject::invokeMethod(
        this, [failure] { reportFailure(failure); }, Qt::QueuedConnection);
}

// --- Focus --------------------------------------------------------------------------------

bool DbGrid::hasGridFocus() const {
    // The grid counts as focused while its editor has the focus.
    return hasFocus() || (editor_ && editor_->hasFocus());
}

void DbGrid::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void DbGrid::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    focusLeft(event->reason());
}

// When the focus leaves for another widget of the same window, pending editor text goes to the
// field and the editor closes. The focus moving between the grid and its editor is not a leave.
void DbGrid::focusLeft(Qt::FocusReason reason) {
    viewport()->update();
    // Another window (a question, a message) coming up is no leaving of the grid.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
    const QWidget* now = QApplication::focusWidget();
    if (!editor_ || now == this || now == editor_) return;
    log::LogTable* table = activeTable();
    if (!table) return;
    try {
        handEditorText();
    } catch (...) {
        // The grid takes the focus back, and the editor keeps its text.
        QWidget* back = editorOpen() ? static_cast<QWidget*>(editor_) : this;
        const auto failure = std::current_exception();
        // Queued, so the focus is taken back and the failure reported only after this focus change
        // has finished.
        QMetaObject::invokeMethod(
            this,
            [back, failure] {
                back->setFocus();
                reportFailure(failure);
            },
            Qt::QueuedConnection);
        return;
    }
    hideEditor();
    // dgCancelOnExit: a new row that nothing was typed into goes.
    if (table->state() == DataSetState::Insert && !table->modified()) table->cancel();
}

// --- Mouse --------------------------------------------------------------------------------

void DbGrid::mousePressEvent(QMouseEvent* event) {
    // Only the left button acts on the grid. A press on the titles starts a drag even without a
    // table.
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    if (pos.y() < titleHeight_) return startTitleDrag(pos);
    log::LogTable* table = activeTable();
    if (!table) return;
    const int row = rowAt(pos.y());
    if (row < 0) {
        // The blank row of an empty table: only the column can be chosen.
        if (rowCount() == 0 && pos.y() < titleHeight_ + rowHeight_) moveToColumn(columnAt(pos.x()));
        return;
    }
    // A click in the indicator column changes the row only.
    if (pos.x() < dataLeft()) return moveToRow(row);
    const int clicked = columnAt(pos.x());
    if (clicked < 0) return;
    // The current cell opens its editor even on the click that brings the focus.
    if (row == currentRow() && clicked == currentCol_) return openEditor();
    // A column change hands the editor's text to the field of the row it was typed in, before the
    // row moves.
    if (clicked != currentCol_) {
        handEditorText();
        hideEditor();
    }
    moveToRow(row);
    moveToColumn(clicked);
}

// A double-click on the current memo cell opens its dialog. Any other double-click acts as another
// press, which on the current cell opens the editor.
void DbGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const int row = rowAt(pos.y());
    const Column* c = column(columnAt(pos.x()));
    if (event->button() == Qt::LeftButton && activeTable() && row >= 0 && row == currentRow() &&
        c && c == column(currentCol_) && c->field && c->field->isMemo())
        return openMemoDialog();
    mousePressEvent(event);
}

// A press within kResizeGrip of a border resizes the column to its left. Anywhere else on a title,
// the press may become a move once the mouse travels far enough. The editor's text is handed on
// and the editor closed first, since the layout is about to change.
void DbGrid::startTitleDrag(const QPoint& pos) {
    const int border = resizeBorderAt(pos.x());
    const int clicked = border >= 0 ? border : columnAt(pos.x());
    if (clicked < 0) return;
    handEditorText();
    hideEditor();
    drag_ = border >= 0 ? Drag::Resize : Drag::MovePending;
    dragColumn_ = clicked;
    dragStartX_ = pos.x();
    // The start width and left column are kept so that cancelTitleDrag can restore them.
    dragStartLeft_ = leftCol_;
    dragStartWidth_ = columns_[static_cast<std::size_t>(clicked)].width;
    dropColumn_ = -1;
}

void DbGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    switch (drag_) {
        case Drag::None:
            if (pos.y() < titleHeight_ && resizeBorderAt(pos.x()) >= 0)
                viewport()->setCursor(Qt::SplitHCursor);
            else
                viewport()->unsetCursor();
            return;
        case Drag::Resize:
            // The width follows the mouse from the press and is at least 1 pixel. For example, a
            // press at x 200 on an 80-pixel column, moved to 230, gives 110.
            columns_[static_cast<std::size_t>(dragColumn_)].width =
                std::max(1, dragStartWidth_ + pos.x() - dragStartX_);
            viewport()->update();
            return;
        case Drag::MovePending:
            // A move begins only past the platform's drag distance, so a plain click on a title
            // changes nothing.
            if (std::abs(pos.x() - dragStartX_) < QApplication::startDragDistance()) return;
            drag_ = Drag::Move;
            [[fallthrough]];
        case Drag::Move:
            // Near the edges the columns scroll, so any place can be reached.
            if (pos.x() < dataLeft() && leftCol_ > 0)
                --leftCol_;
            else if (pos.x() >= viewport()->width() && leftCol_ < maxLeftColumn())
                ++leftCol_;
            // The pointer is clamped into the data area, so a pointer outside it still names an
            // edge column as the drop target.
            dropColumn_ = columnAt(std::clamp(pos.x(), dataLeft(), viewport()->width() - 1));
            updateScrollBars();
            viewport()->update();
            return;
    }
}

void DbGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || drag_ == Drag::None) return;
    finishTitleDrag(event->position().toPoint());
}

void DbGrid::finishTitleDrag(const QPoint& pos) {
    // drag_ is cleared first, so nothing later in this handler sees a drag still running.
    const Drag drag = std::exchange(drag_, Drag::None);
    const int source = dragColumn_;
    if (drag == Drag::Resize) {
        // The width goes back into the entry as whole characters; the column then takes
        // the width that its entry gives.
        const int width = columns_[static_cast<std::size_t>(source)].width;
        // Example: a width of 74 with a charWidth_ of 7 gives (74 - 4) / 7 = 10 characters, and
        // layoutColumns makes that 74 again. A width of 77 gives 10.4, rounds to 10 and snaps back
        // to 74.
        const double chars = double(width - 4) / std::max(1, charWidth_);
        list_.setWidthChars(source, std::max(0, static_cast<int>(std::lround(chars))));
        layoutColumns();
    } else if (drag == Drag::Move) {
        int target = columnAt(std::clamp(pos.x(), dataLeft(), viewport()->width() - 1));
        // Dropping beyond the last column moves the column to the end.
        if (target < 0) target = columnCount() - 1;
        if (target != source) {
            // Example: moving column 1 to 4 while column 3 is current makes column 2 current, the
            // same field.
            list_.move(source, target);
            // The current column stays on its field.
            if (currentCol_ == source)
                currentCol_ = target;
            else if (source < currentCol_ && target >= currentCol_)
                --currentCol_;
            else if (source > currentCol_ && target <= currentCol_)
                ++currentCol_;
        }
        layoutColumns();
    }
    dropColumn_ = -1;
}

void DbGrid::cancelTitleDrag() {
    // As if the drag never began: the column's width and the scrolled columns as they were;
    // the release that follows finds no drag.
    const Drag drag = std::exchange(drag_, Drag::None);
    if (drag == Drag::None) return;
    if (drag == Drag::Resize)
        columns_[static_cast<std::size_t>(dragColumn_)].width = dragStartWidth_;
    leftCol_ = std::clamp(dragStartLeft_, 0, maxLeftColumn());
    dropColumn_ = -1;
    viewport()->unsetCursor();
    updateScrollBars();
    updateEditorGeometry();
    viewport()->update();
}

void DbGrid::endScrollBarPress(QScrollBar* bar) {
    // A release of the bar's own ends its press, its repeat or its thumb drag; held quiet,
    // so that the thumb's release does not move the record. The thumb goes back to it.
    {
        const QSignalBlocker quiet(bar);
        const QPointF nowhere(-1, -1);
        // The release is placed outside the bar, at (-1, -1), so it lands on no part of it.
        QMouseEvent release(QEvent::MouseButtonRelease, nowhere, bar->mapToGlobal(nowhere),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &release);
    }
    // The thumb goes back to the table's place on the vertical bar, or to the first shown column
    // on the horizontal bar.
    if (bar == verticalScrollBar())
        bar->setValue(scrollBarPosition());
    else
        bar->setValue(leftCol_);
}

bool DbGrid::scrollBarPress(QScrollBar* bar, const QMouseEvent& event) {
    // Scroll bars here take the left button only: no style's click in the trough puts the
    // thumb, and so the record, where the trough was clicked, as the middle button does in
    // some styles and the left button in others. Such a left click pages, as elsewhere.
    if (event.button() == Qt::MiddleButton) return true;
    // Returning false lets the bar handle the press itself: for other buttons, for a bar with
    // nothing to scroll, and for styles whose left click already pages.
    if (event.button() != Qt::LeftButton || bar->minimum() == bar->maximum()) return false;
    const QStyleOptionSlider option = scrollBarOption(*bar, event.modifiers());
    QStyle* style = bar->style();
    if (!style->styleHint(QStyle::SH_ScrollBar_LeftClickAbsolutePosition, &option, bar))
        return false;
    const auto part = style->hitTestComplexControl(QStyle::CC_ScrollBar, &option,
                                                   event.position().toPoint(), bar);
    // A press in the trough on either side of the thumb pages. Presses on the arrows or the thumb
    // go on to the bar.
    if (part == QStyle::SC_ScrollBarAddPage)
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    else if (part == QStyle::SC_ScrollBarSubPage)
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    else
        return false;
    return true;
}

// The wheel moves records, not pixels, and only while the grid or its editor has the focus;
// otherwise the event goes on to the parent.
void DbGrid::wheelEvent(QWheelEvent* event) {
    log::LogTable* table = activeTable();
    if (!table || !hasGridFocus()) {
        event->ignore();
        return;
    }
    event->accept();
    // Partial deltas add up to whole notches. For example, two events of 60 make one move, and any
    // remainder waits for the next event. A positive delta moves to earlier records.
    wheelDelta_ += event->angleDelta().y();
    const int notches = wheelDelta_ / kNotch;
    wheelDelta_ -= notches * kNotch;
    if (notches != 0) table->moveBy(-notches);
}

bool DbGrid::eventFilter(QObject* watched, QEvent* event) {
    auto* bar = qobject_cast<QScrollBar*>(watched);
    if (bar && (bar == verticalScrollBar() || bar == horizontalScrollBar())) {
        if (event->type() == cancelModeEventType()) {
            // Returning false lets the bar itself also receive the cancel event.
            endScrollBarPress(bar);
            return false;
        }
    }
    if (watched == verticalScrollBar()) {
        switch (event->type()) {
            case QEvent::Wheel:
                // The wheel over the scroll bar moves records as over the rows.
                wheelEvent(static_cast<QWheelEvent*>(event));
                return true;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                // A true result means the press was handled here as a page step and the bar does
                // not see it.
                return scrollBarPress(verticalScrollBar(), *static_cast<QMouseEvent*>(event));
            default:
                break;
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

// --- Painting -----------------------------------------------------------------------------

void DbGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A resize changes how many rows and columns fit, so the left column and the row window are
    // both recomputed.
    leftCol_ = std::clamp(leftCol_, 0, maxLeftColumn());
    adjustWindow();
}

void DbGrid::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // A font change redoes the metrics, the editor's font and the layout, in that order, since
    // widths depend on charWidth_.
    if (event->type() == QEvent::FontChange) {
        updateMetrics();
        if (editor_) editor_->setFont(font());
        layoutColumns();
    }
}

void DbGrid::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    painter.setFont(font());
    paintTitles(painter);
    paintRows(painter);
}

// The corner cell and the title cells are drawn raised even with no table, but titles are written
// only while a table is open. Only the first kTitleLines '~'-separated parts of a title are passed
// to drawText.
void DbGrid::paintTitles(QPainter& p) {
    const QPalette& pal = palette();
    const bool open = activeTable() != nullptr;
    drawFixedCell(p, QRect(0, 0, kIndicatorWidth, titleHeight_ - 1), pal);
    const int right = viewport()->width();
    for (int c = leftCol_; c < columnCount(); ++c) {
        const QRect cell = titleRect(c);
        if (cell.isEmpty() || cell.x() >= right) break;
        drawFixedCell(p, cell, pal);
        if (!open) continue;
        p.save();
        p.setClipRect(cell);
        p.setPen(pal.color(QPalette::ButtonText));
        const QString title = columns_[static_cast<std::size_t>(c)].title;
        p.drawText(cell.adjusted(kCellMargin, 0, -kCellMargin, 0),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   title.section(QLatin1Char('~'), 0, kTitleLines - 1));
        p.restore();
    }
    if (drag_ == Drag::Move && dropColumn_ >= 0) {
        // Where the dragged column will go.
        const QRect target = titleRect(dropColumn_);
        // The marker goes on the target's right edge when moving right and on its left edge when
        // moving left, the side where the column will land.
        const int x = dropColumn_ > dragColumn_ ? target.right() : target.left();
        p.fillRect(x - 1, 0, 3, titleHeight_, pal.color(QPalette::WindowText));
    }
}

// Draws the cell lines for every row in the window and text only for real rows. The current cell
// is highlighted and framed while the grid has the focus and no editor covers it.
void DbGrid::paintRows(QPainter& p) {
    const QPalette& pal = palette();
    const log::LogTable* table = activeTable();
    const int total = rowCount();
    // While closed, and for an empty table, one blank row.
    const int rows = table ? std::max(1, std::min(visibleRowCount(), total - topRow_)) : 1;
    const int current = currentRow();
    const bool highlight = table && hasGridFocus() && current >= 0 && !editorOpen();
    const QColor lines = pal.color(QPalette::Mid);
    const int right = viewport()->width();
    for (int i = 0; i < rows; ++i) {
        const int row = topRow_ + i;
        const QRect indicator(0, titleHeight_ + i * rowHeight_, kIndicatorWidth, rowHeight_ - 1);
        drawFixedCell(p, indicator, pal);
        if (table && row == current) drawGlyph(p, indicator, table->state());
        for (int c = leftCol_; c < columnCount(); ++c) {
            const QRect cell(columnLeft(c), indicator.y(),
                             columns_[static_cast<std::size_t>(c)].width, rowHeight_ - 1);
            // A column that starts past the right edge ends the row.
            if (cell.x() >= right) break;
            p.setPen(lines);
            p.drawLine(cell.right() + 1, cell.y(), cell.right() + 1, cell.bottom() + 1);
            p.drawLine(cell.x(), cell.bottom() + 1, cell.right() + 1, cell.bottom() + 1);
            // Past the last row, as on the blank row of an empty table, only the lines are drawn.
            if (!table || row >= total) continue;
            const bool isCurrent = highlight && row == current && c == currentCol_;
            if (isCurrent) p.fillRect(cell, pal.color(QPalette::Highlight));
            p.save();
            p.setClipRect(cell);
            p.setPen(pal.color(isCurrent ? QPalette::HighlightedText : QPalette::Text));
            const log::Field* field = columns_[static_cast<std::size_t>(c)].field;
            const auto align = field && field->alignment() == log::FieldAlignment::Right
                                   ? Qt::AlignRight
                                   : Qt::AlignLeft;
            p.drawText(cell.adjusted(kCellMargin, 0, -kCellMargin, 0),
                       align | Qt::AlignVCenter | Qt::TextSingleLine, displayText(row, c));
            p.restore();
            // The style draws the focus frame over the highlight.
            if (isCurrent) {
                QStyleOptionFocusRect focus;
                focus.initFrom(this);
                focus.rect = cell;
                focus.backgroundColor = pal.color(QPalette::Highlight);
                style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
            }
        }
    }
}

}  // namespace errlog::ui

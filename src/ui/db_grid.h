#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractScrollArea>
#include <QModelIndex>
#include <QStringList>

#include "log/data_link.h"
#include "ui/grid_column_list.h"

class QAbstractItemModel;
class QPainter;
class QScrollBar;

namespace errlog::log {
class Field;
class LogTable;
}  // namespace errlog::log

namespace errlog::ui {

class GridCellEditor;
class LogRowsModel;

// The log grid `wwDBGrid1`: one row per record of its data source's table and one column per
// entry of its column list `Selected`. The current cell is the table's current record in the
// current column; the vertical scroll bar shows and moves the current record, never a view
// of its own. Rows are read only for the rows on screen. The grid edits in place, inserts,
// appends and deletes through the table, and asks before deleting or discarding.
class DbGrid : public QAbstractScrollArea, public log::DataLink {
    Q_OBJECT
    Q_PROPERTY(QStringList Selected READ selected WRITE setSelected)
    Q_PROPERTY(bool ReadOnly READ isReadOnly WRITE setReadOnly)
public:
    static constexpr int kIndicatorWidth = 11;
    static constexpr int kTitleLines = 1;
    // The program's column list, which the grid starts with.
    static QStringList defaultColumnList();

    explicit DbGrid(QWidget* parent = nullptr);
    ~DbGrid() override;

    // Changed by the grid itself too: entries of fields the open table lacks are dropped,
    // and resizing or moving a column rewrites or moves its entry.
    QStringList selected() const { return list_.entries(); }
    void setSelected(const QStringList& entries);
    bool isReadOnly() const { return readOnly_; }
    void setReadOnly(bool on) { readOnly_ = on; }

    // The columns as laid out, left to right, not counting the indicator column.
    int columnCount() const { return static_cast<int>(columns_.size()); }
    QString columnFieldName(int column) const;
    // Blank while the table is closed.
    QString columnTitle(int column) const;
    int columnWidth(int column) const;
    bool columnIsTabStop(int column) const;

    int rowHeight() const { return rowHeight_; }
    int titleHeight() const { return titleHeight_; }
    // Rows that fit wholly below the title row; the page of Page Up and Page Down.
    int visibleRowCount() const;
    // Rows count in the table's order, a new row of insert state included.
    int rowCount() const;
    int currentRow() const;
    int currentColumn() const { return currentCol_; }
    int topRow() const { return topRow_; }
    int leftColumn() const { return leftCol_; }
    // Viewport rectangles; empty when not on screen.
    QRect cellRect(int row, int column) const;
    QRect indicatorRect(int row) const;
    QRect titleRect(int column) const;
    QString cellText(int row, int column) const;

    bool editorOpen() const;
    GridCellEditor* cellEditor() const { return editor_; }

    // The rows as a Qt model, one column per field, and the current record's place in it.
    QAbstractItemModel* model() const;
    QModelIndex currentIndex() const;

    bool showsManyRows() const override { return true; }
    void dataEvent(log::DataEvent event, const log::Field* field) override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class GridCellEditor;

    struct Column {
        log::Field* field = nullptr;
        QString title;
        int width = 0;
        bool readOnlyFlag = false;
        bool tabStop = false;
    };
    enum class Drag { None, Resize, MovePending, Move };

    // Layout.
    void updateMetrics();
    void layoutColumns();
    void adjustWindow();
    // Scrolls the rows of a table that numbers them so the current one is on screen.
    void keepWindowOfNumberedRows(int visible);
    void updateScrollBars();
    void updateEditorGeometry();
    void makeColumnVisible();
    int dataLeft() const { return kIndicatorWidth + 1; }
    int columnLeft(int column) const;  // -1 when scrolled off to the left
    int maxLeftColumn() const;
    int columnAt(int x) const;
    int rowAt(int y) const;
    int resizeBorderAt(int x) const;
    int scrollBarPosition() const;

    // Editing.
    const Column* column(int index) const;
    bool cellEditable(int column) const;
    bool canEditModify();
    log::Field* editorField() const { return editorField_; }
    std::string editorPicture() const;
    void openEditor();
    void hideEditor();
    void refreshEditor();
    void handEditorText();
    bool editorChanged() const;

    // Commands.
    bool handleKey(const QKeyEvent& event);
    void priorRecord();
    void nextRecord();
    void moveToColumn(int column);
    void tab(bool backwards);
    void enterKey();
    void f2Key();
    void escapeKey();
    void insertKey();
    void deleteKey();
    void typeKey(const QKeyEvent& event);
    void moveToRow(int row);
    void jumpTo(int position);
    void openMemoDialog();
    void focusLeft(Qt::FocusReason reason);
    void verticalAction(int action);
    void verticalReleased();
    void startTitleDrag(const QPoint& pos);
    void finishTitleDrag(const QPoint& pos);
    void cancelTitleDrag();
    void endScrollBarPress(QScrollBar* bar);
    // True when the grid handled the press on its vertical scroll bar itself.
    bool scrollBarPress(QScrollBar* bar, const QMouseEvent& event);
    void reportLater(std::exception_ptr failure);

    bool hasGridFocus() const;
    QString displayText(int row, int column) const;
    void paintTitles(QPainter& painter);
    void paintRows(QPainter& painter);

    GridColumnList list_;
    std::vector<Column> columns_;
    std::unique_ptr<LogRowsModel> model_;
    GridCellEditor* editor_ = nullptr;
    log::Field* editorField_ = nullptr;
    bool readOnly_ = false;

    int charWidth_ = 0;
    int rowHeight_ = 0;
    int titleHeight_ = 0;
    int topRow_ = 0;
    int leftCol_ = 0;
    int currentCol_ = 0;
    bool centerNext_ = false;
    bool readFailureShown_ = false;
    int wheelDelta_ = 0;

    Drag drag_ = Drag::None;
    int dragColumn_ = -1;
    int dragStartX_ = 0;
    int dragStartWidth_ = 0;
    int dragStartLeft_ = 0;
    int dropColumn_ = -1;
};

}  // namespace errlog::ui

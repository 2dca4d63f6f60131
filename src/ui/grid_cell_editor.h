#pragma once

#include <QLineEdit>

namespace errlog::ui {

class DbGrid;

// Text that a key types: printable characters only.
bool isPrintableText(const QString& text);

// The event as a plain Tab or Shift+Tab press, which moves between the grid's cells rather
// than along the window's focus chain; null for any other event.
QKeyEvent* cellTabPress(QEvent* event);

// The grid's in-place editor of the current cell. It works on its own text with the
// editing keys; the grid's own keys (rows, Tab, Enter, Esc, F2, Insert) go to the grid.
// Typed characters pass the field's and the picture's tests first, and the first change
// asks the grid to put the record into editing.
class GridCellEditor : public QLineEdit {
    Q_OBJECT
public:
    explicit GridCellEditor(DbGrid& grid);

    // Whether the user changed the text since it last showed the field's value.
    bool changed() const { return changed_; }
    // Shows a field's value, all of it selected.
    void showValue(const QString& text);
    void setChanged(bool changed) { changed_ = changed; }
    // Types text as the keyboard would; false when a character is refused.
    bool typeText(const QString& text);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Text composed by an input method is typed as keys would type it.
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool typeChar(char32_t ch);
    // The text that typing ch over the selection gives, or a null string when the picture
    // refuses it; caret receives where the caret goes.
    QString typedThroughPicture(char32_t ch, int& caret) const;

    DbGrid& grid_;
    bool changed_ = false;
};

}  // namespace errlog::ui

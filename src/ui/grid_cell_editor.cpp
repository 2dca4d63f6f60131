/*
 * Implements the grid's in-place cell editor and splits key events three ways. Grid keys such as
 * row moves, Tab, Enter, Esc and F2 go to the grid. Printable characters go through typeChar.
 * Other editing keys go to the base line edit once the grid allows modification. typeChar checks
 * the field, then the grid's edit picture, then asks the grid to start editing, and only then
 * changes the text. changed_ records whether the user altered the text since showValue, and focus
 * loss is reported to the grid with its reason.
 */
#include "ui/grid_cell_editor.h"

#include <QInputMethodEvent>
#include <QKeyEvent>

#include "engine/picture.h"
#include "log/field.h"
#include "ui/beep.h"
#include "ui/db_grid.h"

namespace errlog::ui {

namespace {

// Keys that act on the grid even while the editor is open.
bool isGridKey(const QKeyEvent& e) {
    // The keypad flag is ignored so that keypad arrows and Enter act like the main keys.
    const auto mods = e.modifiers() & ~Qt::KeypadModifier;
    switch (e.key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_F2:
            return true;
        case Qt::Key_Insert:  // Shift+Insert pastes, Ctrl+Insert copies
            // Only plain Insert belongs to the grid; with Shift or Ctrl it stays a clipboard key
            // of the editor.
            return mods == Qt::NoModifier;
        case Qt::Key_Home:
        case Qt::Key_End:
            // Ctrl+Home and Ctrl+End go to the grid, while plain Home and End move the caret.
            return mods == Qt::ControlModifier;
        default:
            return false;
    }
}

bool changesText(const QKeyEvent& e) {
    if (e.key() == Qt::Key_Backspace || e.key() == Qt::Key_Delete) return true;
    return e.matches(QKeySequence::Cut) || e.matches(QKeySequence::Paste) ||
           e.matches(QKeySequence::Undo) || e.matches(QKeySequence::Redo) ||
           e.matches(QKeySequence::DeleteEndOfLine) || e.matches(QKeySequence::DeleteEndOfWord) ||
           e.matches(QKeySequence::DeleteStartOfWord) ||
           e.matches(QKeySequence::DeleteCompleteLine);
}

}  // namespace

bool isPrintableText(const QString& text) {
    if (text.isEmpty()) return false;
    for (char32_t ch : text.toUcs4())
        if (ch < 0x20 || ch == 0x7f || !QChar::isPrint(ch)) return false;
    return true;
}

GridCellEditor::GridCellEditor(DbGrid& grid) : QLineEdit(grid.viewport()), grid_(grid) {
    setObjectName(QStringLiteral("CellEditor"));
    setFrame(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setDragEnabled(false);
    setAcceptDrops(false);
    hide();
    // textEdited fires only for user edits, not for setText, so programmatic changes never set the
    // flag.
    connect(this, &QLineEdit::textEdited, this, [this] { changed_ = true; });
}

void GridCellEditor::showValue(const QString& text) {
    setText(text);
    selectAll();
    changed_ = false;
}

QKeyEvent* cellTabPress(QEvent* event) {
    if (event->type() != QEvent::KeyPress) return nullptr;
    auto* key = static_cast<QKeyEvent*>(event);
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    // Ctrl+Tab and Alt+Tab are not treated as cell moves.
    return tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) ? key : nullptr;
}

bool GridCellEditor::event(QEvent* event) {
    // Tab belongs to the grid, not to the window's focus chain.
    if (QKeyEvent* tab = cellTabPress(event)) {
        // Tab is caught in event() because QWidget uses it for focus moves before keyPressEvent
        // would see it.
        keyPressEvent(tab);
        return true;
    }
    return QLineEdit::event(event);
}

void GridCellEditor::keyPressEvent(QKeyEvent* event) {
    if (isGridKey(*event)) {
        grid_.handleKey(*event);
        return;
    }
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    if (plain && isPrintableText(event->text())) {
        typeText(event->text());
        return;
    }
    if (changesText(*event)) {
        // When the grid refuses modification, the key is dropped entirely.
        if (!grid_.canEditModify()) return;
        const QString before = text();
        QLineEdit::keyPressEvent(event);
        // A key that changes nothing, such as Delete at the end of the text, leaves changed_ as it
        // was.
        if (text() != before) changed_ = true;
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void GridCellEditor::inputMethodEvent(QInputMethodEvent* event) {
    // Preedit-only events go to the line edit unchanged, so the composition stays visible.
    if (event->commitString().isEmpty()) return QLineEdit::inputMethodEvent(event);
    event->accept();
    typeText(event->commitString());
}

void GridCellEditor::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    grid_.focusLeft(event->reason());
}

bool GridCellEditor::typeText(const QString& text) {
    for (char32_t ch : text.toUcs4())
        if (!typeChar(ch)) return false;
    return true;
}

QString GridCellEditor::typedThroughPicture(char32_t ch, int& caret) const {
    const engine::Picture picture(grid_.editorPicture());
    const QString current = text();
    const int from = hasSelectedText() ? selectionStart() : cursorPosition();
    // The replaced range is the selection if there is one, otherwise the empty range at the caret.
    const int to = hasSelectedText() ? from + static_cast<int>(selectedText().size()) : from;
    const QString suffix = current.mid(to);
    // The picture sees only the text before the range plus ch, and the text after the range is
    // appended to its result unchanged.
    const auto typed = picture.type(current.left(from).toStdString(), ch);
    if (!typed) return QString();
    const QString head = QString::fromStdString(*typed);
    const QString result = head + suffix;
    // With a tail, the combined text must still be an acceptable start for the picture, or typing
    // in the middle is refused.
    if (!suffix.isEmpty() && !picture.acceptsPrefix(result.toStdString())) return QString();
    caret = static_cast<int>(head.size());
    return result;
}

bool GridCellEditor::typeChar(char32_t ch) {
    const log::Field* field = grid_.editorField();
    if (!field) return false;
    if (!field->isValidChar(ch)) {
        beep();
        return false;
    }
    const bool pictured = !grid_.editorPicture().empty();
    int caret = 0;
    // This first pass decides refusal before any edit is asked for, so a refused character never
    // puts the row into editing.
    if (pictured && typedThroughPicture(ch, caret).isNull()) {
        beep();
        return false;
    }
    // If no edit can start, the character is dropped without changing the text.
    if (!grid_.canEditModify()) return false;
    if (pictured) {
        // Starting the edit may have shown the row's value anew: type against that.
        const QString typed = typedThroughPicture(ch, caret);
        if (typed.isNull()) {
            beep();
            return false;
        }
        // A maxLength of 0 or less imposes no limit here.
        if (maxLength() > 0 && typed.size() > maxLength()) return false;
        setText(typed);
        setCursorPosition(caret);
    } else {
        const QString before = text();
        insert(QString::fromUcs4(&ch, 1));
        // insert leaves the text unchanged when maxLength would be exceeded, which is how the
        // limit shows up.
        if (text() == before) return false;  // over the size limit
    }
    changed_ = true;
    return true;
}

}  // namespace errlog::ui

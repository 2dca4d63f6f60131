/*
 * Binds a plain-text editor to one field of the current row. showData copies the field's value in
 * with CRLF turned into LF, and updateData writes changed text back with CRLF restored. The
 * document's modified flag is the only record of a pending change. Keys and composed text that
 * would change the text first ask for a row edit through startEdit. The interaction flags follow
 * editing() each time the value is shown. Leaving the memo pushes the text to the field, unless
 * the focus went to another window or to a popup.
 */
#include "ui/db_memo.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include "log/field.h"
#include "ui/beep.h"
#include "ui/data_control_support.h"
#include "ui/failure_report.h"

namespace errlog::ui {

DbMemo::DbMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    // Starts read-only; showData makes it editable once the row is in editing.
    setEditable(false);
    hideSelection(*this, true);
}

std::string DbMemo::controlName() const {
    return objectName().toStdString();
}

void DbMemo::setEditable(bool on) {
    // Not editable, the memo can still be read with the keyboard: the caret moves and selects.
    setTextInteractionFlags(on ? Qt::TextEditorInteraction
                               : Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void DbMemo::showData() {
    // The tables store Windows line breaks.
    QString shown = field() ? QString::fromStdString(field()->asString()) : QString();
    // For example, "a\r\nb" becomes "a\nb"; updateData reverses this, so an unchanged round trip
    // gives back the stored text.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The same text again keeps the caret where it is.
    if (shown != toPlainText()) setPlainText(shown);
    // Clearing the flag after setPlainText means that showing a value never counts as a user
    // change for updateData.
    document()->setModified(false);
    setEditable(editing());
}

void DbMemo::updateData() {
    // Unmodified text is never written, so merely passing through the memo leaves the field
    // untouched.
    if (!document()->isModified()) return;
    field()->setText(toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n")).toStdString());
    document()->setModified(false);
}

bool DbMemo::takeFocus() {
    setFocus();
    return true;
}

bool DbMemo::startEdit() {
    return editing() || edit();
}

void DbMemo::focusInEvent(QFocusEvent* event) {
    hideSelection(*this, false);
    QPlainTextEdit::focusInEvent(event);
}

void DbMemo::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    hideSelection(*this, true);
    const auto reason = event->reason();
    // Switching windows or opening a popup such as the context menu keeps the pending text for a
    // later focus loss.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
    try {
        if (field()) updateData();
    } catch (...) {
        // A value the field rejects keeps the focus in the memo, so the user can correct it.
        setFocus();
        reportFailure(std::current_exception());
    }
}

void DbMemo::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Showing the value again discards the typed text and clears the modified flag.
        showData();
        return;
    }
    if (refusesCharacter(field(), *event)) return beep();
    // A key that would change the text asks for an edit first; if none can start, the key is
    // dropped.
    if (startsEdit(*event, true) && !startEdit()) return;
    QPlainTextEdit::keyPressEvent(event);
}

void DbMemo::inputMethodEvent(QInputMethodEvent* event) {
    passComposedText(
        field(), *event, editing(), [this] { return startEdit(); },
        [this](QInputMethodEvent* e) { QPlainTextEdit::inputMethodEvent(e); });
}

void DbMemo::contextMenuEvent(QContextMenuEvent* event) {
    EditMenu menu;
    menu.canModify = canModify();
    menu.hasSelection = textCursor().hasSelection();
    menu.hasText = !document()->isEmpty();
    menu.startEdit = [this] { return startEdit(); };
    menu.cut = [this] { cut(); };
    menu.copy = [this] { copy(); };
    menu.paste = [this] { paste(); };
    menu.remove = [this] { textCursor().removeSelectedText(); };
    menu.selectAll = [this] { selectAll(); };
    execEditMenu(*this, event->globalPos(), menu);
}

}  // namespace errlog::ui

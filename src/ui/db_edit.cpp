#include "ui/db_edit.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <algorithm>

#include "log/field.h"
#include "ui/beep.h"
#include "ui/data_control_support.h"
#include "ui/failure_report.h"

namespace errlog::ui {

namespace {

// Window activation and popups take the focus only for a while: the control is not left.
bool leavesControl(Qt::FocusReason reason) {
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

}  // namespace

DbEdit::DbEdit(QWidget* parent) : QLineEdit(parent) {
    setReadOnly(true);
    hideSelection(*this, true);
}

std::string DbEdit::controlName() const {
    return objectName().toStdString();
}

void DbEdit::showData() {
    const log::Field* f = field();
    if (f && lengthLimit_ == 0 && f->size() > 0) lengthLimit_ = f->size();
    const QString shown = QString::fromStdString(!f                          ? std::string()
                                                 : hasFocus() && canModify() ? f->editText()
                                                                             : f->displayText());
    // The limit is for typing: a longer value, from a log opened later, is still shown whole.
    // Set only when it changes, since setting it puts the text again and drops the selection.
    const int maxLength =
        lengthLimit_ > 0 ? std::max(lengthLimit_, static_cast<int>(shown.size())) : 32767;
    if (maxLength != this->maxLength()) setMaxLength(maxLength);
    // The same text again keeps the selection, as when an edit starts under the user's typing.
    if (shown != text()) setText(shown);
    setModified(false);
    setReadOnly(!editing());
    const bool right = f && !hasFocus() && f->alignment() == log::FieldAlignment::Right;
    setAlignment((right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
}

void DbEdit::updateData() {
    if (!isModified()) return;
    field()->setText(text().toStdString());
    setModified(false);
}

bool DbEdit::takeFocus() {
    setFocus();
    return true;
}

bool DbEdit::startEdit() {
    return editing() || edit();
}

void DbEdit::focusInEvent(QFocusEvent* event) {
    hideSelection(*this, false);
    if (!isModified()) showData();
    QLineEdit::focusInEvent(event);
    if (event->reason() != Qt::MouseFocusReason && leavesControl(event->reason())) selectAll();
}

void DbEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    hideSelection(*this, true);
    if (!leavesControl(event->reason())) return;
    try {
        if (field()) updateData();
    } catch (...) {
        // The user corrects the text where it was typed.
        selectAll();
        setFocus();
        reportFailure(std::current_exception());
        return;
    }
    if (!isModified()) showData();
}

void DbEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        showData();
        selectAll();
        return;
    }
    if (refusesCharacter(field(), *event)) return beep();
    // A key that cannot start an edit changes nothing: the edit stays read-only.
    if (startsEdit(*event, false) && !startEdit()) return;
    QLineEdit::keyPressEvent(event);
}

void DbEdit::inputMethodEvent(QInputMethodEvent* event) {
    passComposedText(
        field(), *event, editing(), [this] { return startEdit(); },
        [this](QInputMethodEvent* e) { QLineEdit::inputMethodEvent(e); });
}

void DbEdit::contextMenuEvent(QContextMenuEvent* event) {
    EditMenu menu;
    menu.canModify = canModify();
    menu.hasSelection = hasSelectedText();
    menu.hasText = !text().isEmpty();
    menu.startEdit = [this] { return startEdit(); };
    menu.cut = [this] { cut(); };
    menu.copy = [this] { copy(); };
    menu.paste = [this] { paste(); };
    menu.remove = [this] { del(); };
    menu.selectAll = [this] { selectAll(); };
    execEditMenu(*this, event->globalPos(), menu);
}

}  // namespace errlog::ui

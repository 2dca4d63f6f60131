#include "ui/db_edit.h"

#include "log/field.h"

namespace errlog::ui {

DbEdit::DbEdit(QWidget* parent) : QLineEdit(parent) {}

std::string DbEdit::controlName() const {
    return objectName().toStdString();
}

void DbEdit::showData() {
    const log::Field* f = field();
    // The edit text while the user can change the row here, the display text otherwise.
    const std::string text = !f                        ? std::string()
                             : hasFocus() && editing() ? f->editText()
                                                       : f->displayText();
    setText(QString::fromStdString(text));
    setModified(false);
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

void DbEdit::focusInEvent(QFocusEvent* event) {
    if (!isModified()) showData();
    QLineEdit::focusInEvent(event);
}

void DbEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (!isModified()) showData();
}

}  // namespace errlog::ui

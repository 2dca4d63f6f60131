#include "ui/db_memo.h"

#include "log/field.h"

namespace errlog::ui {

DbMemo::DbMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
}

std::string DbMemo::controlName() const {
    return objectName().toStdString();
}

void DbMemo::showData() {
    // The tables store Windows line breaks.
    QString text = field() ? QString::fromStdString(field()->asString()) : QString();
    setPlainText(text.replace(QLatin1String("\r\n"), QLatin1String("\n")));
    document()->setModified(false);
}

void DbMemo::updateData() {
    if (!document()->isModified()) return;
    field()->setText(toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n")).toStdString());
    document()->setModified(false);
}

bool DbMemo::takeFocus() {
    setFocus();
    return true;
}

}  // namespace errlog::ui

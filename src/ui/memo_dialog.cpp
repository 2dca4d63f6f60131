#include "ui/memo_dialog.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace errlog::ui {

MemoDialog::MemoDialog(const QString& title, const QString& text, bool viewOnly, QWidget* parent)
    : QDialog(parent), editor_(new QPlainTextEdit(this)) {
    setObjectName(QStringLiteral("MemoDialog"));
    setWindowTitle(title);
    setSizeGripEnabled(true);
    editor_->setObjectName(QStringLiteral("MemoText"));
    editor_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    editor_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    editor_->setPlainText(text);
    editor_->setReadOnly(viewOnly);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(editor_);
    layout->addWidget(buttons);
    resize(420, 300);
}

QString MemoDialog::text() const {
    return editor_->toPlainText();
}

}  // namespace errlog::ui

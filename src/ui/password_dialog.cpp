#include "ui/password_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/session.h"

namespace errlog::ui {

PasswordDialog::PasswordDialog(engine::Session& engine, QWidget* parent)
    : QDialog(parent), engine_(engine), edit_(new QLineEdit(this)) {
    setObjectName(QStringLiteral("PasswordDialog"));
    setWindowTitle(QStringLiteral("Enter password"));
    edit_->setObjectName(QStringLiteral("Password"));
    edit_->setEchoMode(QLineEdit::Password);
    edit_->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*"

    auto* label = new QLabel(QStringLiteral("&Password:"), this);
    label->setBuddy(edit_);

    auto button = [this](const char* name, const QString& caption, void (PasswordDialog::*slot)()) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    auto* ok = button("OK", QStringLiteral("&OK"), &PasswordDialog::confirm);
    ok->setDefault(true);
    auto* cancel = button("Cancel", QStringLiteral("Cancel"), &QDialog::reject);
    auto* add = button("Add", QStringLiteral("&Add"), &PasswordDialog::add);
    auto* remove = button("Remove", QStringLiteral("&Remove"), &PasswordDialog::remove);
    auto* removeAll =
        button("RemoveAll", QStringLiteral("Re&move all"), &PasswordDialog::removeAll);

    auto* buttons = new QHBoxLayout;
    for (auto* b : {ok, cancel, add, remove, removeAll}) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(edit_);
    layout->addLayout(buttons);
}

std::string PasswordDialog::typed() const {
    return edit_->text().toStdString();
}

void PasswordDialog::confirm() {
    engine_.registerPassword(typed());
    accept();
}

void PasswordDialog::add() {
    engine_.registerPassword(typed());
    edit_->clear();
    edit_->setFocus();
}

void PasswordDialog::remove() {
    engine_.removePassword(typed());
    edit_->clear();
    edit_->setFocus();
}

void PasswordDialog::removeAll() {
    engine_.removeAllPasswords();
    edit_->clear();
    edit_->setFocus();
}

}  // namespace errlog::ui

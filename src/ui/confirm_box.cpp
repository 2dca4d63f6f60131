/*
 * Builds the grid's two questions on one helper. Each is a question box with exactly two standard
 * buttons, renamed to fixed texts and run through execModal. The first button is the default and
 * the second the escape button.
 */
#include "ui/confirm_box.h"

#include <QMessageBox>
#include <QPushButton>

#include "ui/modal.h"

namespace errlog::ui {

namespace {

bool ask(QWidget* parent, const QString& text, QMessageBox::StandardButton yes,
         const QString& yesText, QMessageBox::StandardButton no, const QString& noText) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text, yes | no, parent);
    // The texts are fixed, whatever language Qt's own buttons speak.
    box.button(yes)->setText(yesText);
    box.button(no)->setText(noText);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    // Any result other than the first button counts as a refusal.
    return execModal(box) == yes;
}

}  // namespace

bool confirmDelete(QWidget* parent) {
    return ask(parent, QStringLiteral("Delete record?"), QMessageBox::Ok, QStringLiteral("OK"),
               QMessageBox::Cancel, QStringLiteral("Cancel"));
}

bool confirmDiscard(QWidget* parent) {
    return ask(parent, QStringLiteral("Discard changes to this record?"), QMessageBox::Yes,
               QStringLiteral("&Yes"), QMessageBox::No, QStringLiteral("&No"));
}

}  // namespace errlog::ui

/*
 * Holds the key, input-method and menu rules that the detail edits and the memo apply alike, so
 * each control only supplies its field, whether it is editing, and callbacks. The key tests decide
 * whether a key needs an edit of the row or is refused by the field. passComposedText and
 * execEditMenu call the control's startEdit before they let any text change through. hideSelection
 * swaps palette colours rather than touching the selection.
 */
#include "ui/data_control_support.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPalette>
#include <QWidget>
#include <algorithm>

#include "log/field.h"
#include "ui/beep.h"

namespace errlog::ui {

// Standard sequences are matched first, so the platform's own bindings for cut, paste and word
// deletion count whatever keys they use.
bool startsEdit(const QKeyEvent& event, bool withEnter) {
    for (auto key : {QKeySequence::Cut, QKeySequence::Paste, QKeySequence::Delete,
                     QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord})
        if (event.matches(key)) return true;
    switch (event.key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            return true;
        // Enter starts an edit only where the caller asks for it through withEnter.
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return withEnter;
        default:
            break;
    }
    // Any other key counts when its text begins with a printable character and neither Ctrl nor
    // Meta is held. For example, Shift+A gives "A" and counts, while Ctrl+A is left out although
    // it also carries text.
    const QString text = event.text();
    return !text.isEmpty() && text.front().isPrint() &&
           !(event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
}

// Without a field nothing is refused. The text is split into code points, so a character outside
// the basic plane is tested whole rather than as two surrogates, and one refused code point
// refuses the whole text.
bool refusesText(const log::Field* field, const QString& text) {
    if (!field) return false;
    const auto characters = text.toUcs4();
    return std::any_of(characters.begin(), characters.end(),
                       [field](char32_t c) { return !field->isValidChar(c); });
}

// Only keys that would insert text are tested, by the same printable-and-no-Ctrl/Meta rule as
// startsEdit, so Backspace or Ctrl+C is never refused here.
bool refusesCharacter(const log::Field* field, const QKeyEvent& event) {
    const QString text = event.text();
    if (text.isEmpty() || !text.front().isPrint() ||
        (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    return refusesText(field, text);
}

namespace {
// Decides whether the event may go on unchanged; startEdit runs only for committed text that
// passes the field's test.
bool takesComposedText(const log::Field* field, const QInputMethodEvent& event, bool editing,
                       const std::function<bool()>& startEdit) {
    const QString typed = event.commitString();
    // Shown, a composition would take the place of the selection before any edit began.
    if (typed.isEmpty()) return editing || event.preeditString().isEmpty();
    // A refused commit beeps once for the whole text and starts no edit.
    if (refusesText(field, typed)) {
        beep();
        return false;
    }
    // Committed text goes through only if an edit is running or starts now.
    return startEdit();
}
}  // namespace

void passComposedText(const log::Field* field, QInputMethodEvent& event, bool editing,
                      const std::function<bool()>& startEdit,
                      const std::function<void(QInputMethodEvent*)>& passOn) {
    if (takesComposedText(field, event, editing, startEdit)) return passOn(&event);
    // A refused event is replaced by an empty one for the control, and the original is marked
    // accepted so it is handled no further.
    QInputMethodEvent drop;
    passOn(&drop);
    event.accept();
}

void hideSelection(QWidget& control, bool hide) {
    if (!hide) {
        control.setPalette(QPalette());  // back to the inherited colours
        return;
    }
    // The highlight takes the base colour and highlighted text the text colour in every colour
    // group, so the selection stays but cannot be seen.
    QPalette palette = control.palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Highlight, palette.color(group, QPalette::Base));
        palette.setColor(group, QPalette::HighlightedText, palette.color(group, QPalette::Text));
    }
    control.setPalette(palette);
}

void execEditMenu(QWidget& owner, const QPoint& globalPos, const EditMenu& m) {
    QMenu menu(&owner);
    auto add = [&](const QString& text, QKeySequence::StandardKey key, bool enabled,
                   const std::function<void()>& action, bool changesText) {
        QAction* a = menu.addAction(text);
        a->setShortcut(key);
        a->setEnabled(enabled);
        // The lambda holds copies of the menu description and the action. Actions that change text
        // run only once startEdit returns true.
        QObject::connect(a, &QAction::triggered, &owner, [m, action, changesText] {
            if (!changesText || m.startEdit()) action();
        });
    };
    // Paste is enabled only when the clipboard holds text at the moment the menu opens.
    const bool clipboardHasText = !QApplication::clipboard()->text().isEmpty();
    add(QObject::tr("Cu&t"), QKeySequence::Cut, m.canModify && m.hasSelection, m.cut, true);
    add(QObject::tr("&Copy"), QKeySequence::Copy, m.hasSelection, m.copy, false);
    add(QObject::tr("&Paste"), QKeySequence::Paste, m.canModify && clipboardHasText, m.paste, true);
    // Delete has no standard sequence (UnknownKey), so the menu shows no shortcut for it.
    add(QObject::tr("Delete"), QKeySequence::UnknownKey, m.canModify && m.hasSelection, m.remove,
        true);
    menu.addSeparator();
    add(QObject::tr("Select All"), QKeySequence::SelectAll, m.hasText, m.selectAll, false);
    menu.exec(globalPos);
}

}  // namespace errlog::ui

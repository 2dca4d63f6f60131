#pragma once

#include <functional>

class QInputMethodEvent;
class QKeyEvent;
class QString;
class QPoint;
class QWidget;

namespace errlog::log {
class Field;
}

namespace errlog::ui {

// What the detail edits and the memo share.

// Keys that change text and so ask for an edit of the row first: printable characters,
// Backspace, Delete and the delete-word keys, cut and paste. withEnter: Enter and Return too.
bool startsEdit(const QKeyEvent& event, bool withEnter);

// A typed character that the field's kind does not take, such as a letter for a number.
bool refusesCharacter(const log::Field* field, const QKeyEvent& event);

// Text that the field's kind does not take, a character of it at least.
bool refusesText(const log::Field* field, const QString& text);

// Text composed by an input method (dead keys, compose), passed on to the control's own
// handling (passOn) or dropped. Text committed is typed as keys type it: a character the
// field refuses beeps, and an edit is asked for first. A composition in progress is shown
// only while the row is being edited; one dropped takes what it showed so far with it.
void passComposedText(const log::Field* field, QInputMethodEvent& event, bool editing,
                      const std::function<bool()>& startEdit,
                      const std::function<void(QInputMethodEvent*)>& passOn);

// The selection stays but is not painted while the control has no focus.
void hideSelection(QWidget& control, bool hide);

// The control's context menu. Cut, Paste and Delete first ask for an edit through startEdit
// and do nothing when none starts, so a menu can change the row only as typing can.
struct EditMenu {
    bool canModify = false;
    bool hasSelection = false;
    bool hasText = false;
    std::function<bool()> startEdit;
    std::function<void()> cut, copy, paste, remove, selectAll;
};
void execEditMenu(QWidget& owner, const QPoint& globalPos, const EditMenu& menu);

}  // namespace errlog::ui

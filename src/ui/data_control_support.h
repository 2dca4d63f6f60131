#pragma once

#include <functional>

class QKeyEvent;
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

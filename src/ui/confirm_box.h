#pragma once

class QWidget;

namespace errlog::ui {

// The grid's two questions, modal boxes captioned "Confirm" with the question icon. Esc and
// closing the box answer the second button.
// "Delete record?" with "OK" (default) and "Cancel": true on OK.
bool confirmDelete(QWidget* parent);
// "Discard changes to this record?" with "&Yes" (default) and "&No": true on Yes.
bool confirmDiscard(QWidget* parent);

}  // namespace errlog::ui

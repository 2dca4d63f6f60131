#pragma once

#include <QLineEdit>

#include "log/field_link.h"

namespace errlog::ui {

// A detail edit (`DBEdit1`..`DBEdit7`): one field of the current row. Without the focus it
// shows the field's display text, with the focus its edit text when the row can be changed.
// Typing asks for an edit of the row first and is refused while none can start; Esc shows the
// field's value again. Leaving it hands a changed text to the row, which is not saved by that.
class DbEdit : public QLineEdit, public log::FieldLink {
    Q_OBJECT
public:
    explicit DbEdit(QWidget* parent = nullptr);

    // The typing limit, taken from the first text field the edit shows and kept for the run;
    // 0 until then.
    int lengthLimit() const { return lengthLimit_; }

protected:
    std::string controlName() const override;
    void showData() override;
    void updateData() override;
    bool takeFocus() override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // True when the row is being edited, after starting an edit if need be.
    bool startEdit();

    int lengthLimit_ = 0;
};

}  // namespace errlog::ui

#pragma once

#include <QPlainTextEdit>

#include "log/field_link.h"

namespace errlog::ui {

// The memo `DBMemo1`: the whole text of one field of the current row with its line breaks,
// wrapped at the memo's width, without scroll bars. Enter starts a new line, Tab moves on.
// Typing asks for an edit of the row first and is refused while none can start; Esc shows the
// field's value again. Leaving it hands a changed text to the row, which is not saved by that.
class DbMemo : public QPlainTextEdit, public log::FieldLink {
    Q_OBJECT
public:
    explicit DbMemo(QWidget* parent = nullptr);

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
    bool startEdit();
    void setEditable(bool on);
};

}  // namespace errlog::ui

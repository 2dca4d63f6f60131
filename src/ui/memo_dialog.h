#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace errlog::ui {

// The grid's editor of a memo field: sizeable, wrapping words, OK and Cancel, titled with
// the field's name. View-only when the field cannot be changed from the grid.
class MemoDialog : public QDialog {
    Q_OBJECT
public:
    MemoDialog(const QString& title, const QString& text, bool viewOnly, QWidget* parent);

    QString text() const;
    QPlainTextEdit* editor() const { return editor_; }

private:
    QPlainTextEdit* editor_;
};

}  // namespace errlog::ui

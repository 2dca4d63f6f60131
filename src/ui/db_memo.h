#pragma once

#include <QPlainTextEdit>

#include "log/field_link.h"

namespace errlog::ui {

// The memo `DBMemo1`: the whole text of one field of the current row, wrapped, without
// scroll bars.
class DbMemo : public QPlainTextEdit, public log::FieldLink {
    Q_OBJECT
public:
    explicit DbMemo(QWidget* parent = nullptr);

protected:
    std::string controlName() const override;
    void showData() override;
    void updateData() override;
    bool takeFocus() override;
};

}  // namespace errlog::ui

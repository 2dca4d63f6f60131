#pragma once

#include <QLineEdit>

#include "log/field_link.h"

namespace errlog::ui {

// A detail edit (`DBEdit1`..`DBEdit7`): shows one field of the current row.
class DbEdit : public QLineEdit, public log::FieldLink {
    Q_OBJECT
public:
    explicit DbEdit(QWidget* parent = nullptr);

protected:
    std::string controlName() const override;
    void showData() override;
    void updateData() override;
    bool takeFocus() override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace errlog::ui

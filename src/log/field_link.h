#pragma once

#include <string>

#include "log/data_link.h"

namespace errlog::log {

// The link of a view that shows one field of the current row (a detail edit, the memo).
// The field is looked up by name each time the table opens.
class FieldLink : public DataLink {
public:
    const std::string& fieldName() const { return fieldName_; }
    void setFieldName(std::string name);
    // The bound field; null while the table is closed or lacks the field.
    Field* field() const { return field_; }

    // The row is in edit or insert state and this view has its field.
    bool editing() const;
    // The view's field could be changed: it exists, is not read-only, the table can be
    // changed.
    bool canModify() const;
    // Asks the data source to start an edit when the field can be changed; true when the
    // row is then being edited.
    bool edit();

    void dataEvent(DataEvent event, const Field* field) override;
    bool focusControl(const Field& field) override;

protected:
    // The name that heads a report of a missing field.
    virtual std::string controlName() const = 0;
    // Show field()'s value, or nothing when it is null.
    virtual void showData() = 0;
    // Hand the user's changed text, if any, to the field.
    virtual void updateData() {}
    virtual bool takeFocus() { return false; }

private:
    void bindField();

    std::string fieldName_;
    Field* field_ = nullptr;
};

}  // namespace errlog::log

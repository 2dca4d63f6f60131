#include "log/field_link.h"

#include "log/data_source.h"
#include "log/field.h"
#include "log/log_error.h"
#include "log/log_table.h"

namespace errlog::log {

void FieldLink::setFieldName(std::string name) {
    if (name == fieldName_) return;
    fieldName_ = std::move(name);
    bindField();
}

bool FieldLink::editing() const {
    const LogTable* table = activeTable();
    return field_ && table &&
           (table->state() == DataSetState::Edit || table->state() == DataSetState::Insert);
}

bool FieldLink::canModify() const {
    const LogTable* table = activeTable();
    return field_ && table && !field_->readOnly() && table->canModify();
}

bool FieldLink::edit() {
    return canModify() && dataSource()->edit();
}

void FieldLink::bindField() {
    field_ = nullptr;
    if (LogTable* table = activeTable(); table && !fieldName_.empty()) {
        field_ = table->findField(fieldName_);
        if (!field_) {
            showData();
            throw ComponentError(controlName(), "Field '" + fieldName_ + "' not found");
        }
    }
    showData();
}

void FieldLink::dataEvent(DataEvent event, const Field* field) {
    switch (event) {
        case DataEvent::ActiveChanged:
            bindField();
            break;
        case DataEvent::EditingChanged:
        case DataEvent::DataSetChanged:
        case DataEvent::DataSetScrolled:
            showData();
            break;
        case DataEvent::RecordChanged:
            if (!field || field == field_) showData();
            break;
        case DataEvent::UpdateData:
            if (field_) updateData();
            break;
    }
}

bool FieldLink::focusControl(const Field& field) {
    return &field == field_ && takeFocus();
}

}  // namespace errlog::log

#include "log/data_link.h"

#include "log/data_source.h"
#include "log/log_table.h"

namespace errlog::log {

DataLink::~DataLink() {
    if (source_) source_->removeLink(*this);  // no event: the view is going away
}

void DataLink::setDataSource(DataSource* source) {
    if (source == source_) return;
    if (source_) source_->removeLink(*this);
    source_ = source;
    if (source_) source_->addLink(*this);
    dataEvent(DataEvent::ActiveChanged, nullptr);
}

LogTable* DataLink::activeTable() const {
    if (!source_ || !source_->enabled()) return nullptr;
    LogTable* table = source_->dataSet();
    return table && table->active() ? table : nullptr;
}

}  // namespace errlog::log

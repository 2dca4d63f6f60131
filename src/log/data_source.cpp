#include "log/data_source.h"

#include <algorithm>

namespace errlog::log {

DataSource::~DataSource() {
    setDataSet(nullptr);
    for (DataLink* link : links_) link->source_ = nullptr;
}

void DataSource::setDataSet(LogTable* table) {
    if (table == dataSet_) return;
    if (dataSet_) dataSet_->removeSource(*this);
    dataSet_ = table;
    if (dataSet_) dataSet_->addSource(*this);
    notify(DataEvent::ActiveChanged);
}

void DataSource::setEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    notify(DataEvent::ActiveChanged);
}

DataSetState DataSource::state() const {
    return enabled_ && dataSet_ ? dataSet_->state() : DataSetState::Closed;
}

bool DataSource::edit() {
    if (autoEdit_ && state() == DataSetState::Browse) dataSet_->edit();
    const auto s = state();
    return s == DataSetState::Edit || s == DataSetState::Insert;
}

void DataSource::notify(DataEvent event, const Field* field) {
    if (!enabled_ && event != DataEvent::ActiveChanged) return;
    // A view may unbind itself while it is told; tell only those still bound.
    const auto links = links_;
    for (bool manyRows : {true, false}) {
        for (auto it = links.rbegin(); it != links.rend(); ++it) {
            DataLink* link = *it;
            if (link->showsManyRows() == manyRows &&
                std::find(links_.begin(), links_.end(), link) != links_.end())
                link->dataEvent(event, field);
        }
    }
}

void DataSource::focusControl(const Field& field) {
    for (DataLink* link : links_)
        if (link->focusControl(field)) return;
}

void DataSource::removeLink(DataLink& link) {
    std::erase(links_, &link);
}

}  // namespace errlog::log

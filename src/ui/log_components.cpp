#include "ui/log_components.h"

namespace errlog::ui {

TableComponent::TableComponent(engine::Session& engine, log::Desktop& desktop, QObject* parent)
    : QObject(parent), table_(engine, desktop) {
    connect(this, &QObject::objectNameChanged, this,
            [this](const QString& name) { table_.setName(name.toStdString()); });
}

DataSourceComponent::DataSourceComponent(QObject* parent) : QObject(parent) {
    connect(this, &QObject::objectNameChanged, this,
            [this](const QString& name) { source_.setName(name.toStdString()); });
}

}  // namespace errlog::ui

#include "ui/cancel_mode.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QWidget>

namespace errlog::ui {

QEvent::Type cancelModeEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void cancelMode() {
    // A handler may destroy widgets, so each is checked before it is told.
    QList<QPointer<QWidget>> widgets;
    for (QWidget* w : QApplication::allWidgets()) widgets.append(w);
    for (const auto& w : widgets) {
        if (!w) continue;
        if (auto* button = qobject_cast<QAbstractButton*>(w.data()); button && button->isDown())
            button->setDown(false);
        QEvent event(cancelModeEventType());
        QCoreApplication::sendEvent(w, &event);
    }
}

}  // namespace errlog::ui

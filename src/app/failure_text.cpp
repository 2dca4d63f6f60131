#include "app/failure_text.h"

namespace errlog::app {

QString failureText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > '.') return message + QLatin1Char('.');
    return message;
}

QString genericFailureText(const QString& className, const QString& module, quintptr address,
                           const QString& message) {
    const QString stop =
        !message.isEmpty() && message.back() != QLatin1Char('.') ? QStringLiteral(".") : QString();
    return QStringLiteral("Exception %1 in module %2 at %3.\n%4%5")
        .arg(className, module,
             QStringLiteral("%1").arg(address, 8, 16, QLatin1Char('0')).toUpper(), message, stop);
}

}  // namespace errlog::app

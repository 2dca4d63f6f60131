#pragma once

#include <QString>

namespace errlog::app {

// A failure's message as the failure display shows it: a full stop is added when the last
// character has a code above that of the full stop.
QString failureText(const QString& message);

// The text of the report on a failure that ends the program.
QString genericFailureText(const QString& className, const QString& module, quintptr address,
                           const QString& message);

}  // namespace errlog::app

#pragma once

#include <QString>

namespace errlog::app {

// The application's title: the executable's file name without its folder, cut at its first
// full stop, its first character as it is and the others in lower case.
QString applicationTitle(const QString& executablePath);

}  // namespace errlog::app

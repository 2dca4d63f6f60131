#include "app/application_title.h"

namespace errlog::app {

QString applicationTitle(const QString& executablePath) {
    // Windows names use backslashes, ours slashes: a folder never counts.
    const auto slash = std::max(executablePath.lastIndexOf(QLatin1Char('\\')),
                                executablePath.lastIndexOf(QLatin1Char('/')));
    QString name = executablePath.mid(slash + 1);
    name.truncate(name.indexOf(QLatin1Char('.')) < 0 ? name.size()
                                                     : name.indexOf(QLatin1Char('.')));
    name.truncate(255);
    // The first character keeps its case; the rest go to lower case.
    return name.left(1) + name.mid(1).toLower();
}

}  // namespace errlog::app

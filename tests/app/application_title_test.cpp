/*
 * Checks how applicationTitle turns an executable's path into the window title.
 */
#include "app/application_title.h"

#include <gtest/gtest.h>

namespace errlog::app {
namespace {

TEST(ApplicationTitle, FileNameCutAtItsFirstFullStopFirstCharacterKeptRestInLowerCase) {
    // The name after the last separator, with either slash counting, is cut at its first full
    // stop; the first character stays as it is and the rest goes to lower case. For example
    // ERROR.LOG.VIEW.EXE gives Error. Full stops in folders do not count, and a name that begins
    // with a full stop gives an empty title.
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Program Files\\LOGVIEW.EXE", "Logview"}, {"C:\\tools\\ERROR.LOG.VIEW.EXE", "Error"},
        {"/usr/local/bin/errlogview", "errlogview"},   {"C:\\my.tools\\Viewer", "Viewer"},
        {"/opt/v1.2/bin/ErrLogView", "Errlogview"},    {"c:\\x\\logView.exe", "logview"},
        {"\\\\server\\share\\ŠKODA.EXE", "Škoda"},     {"/bin/.hidden", ""},
    };
    for (const auto& [path, title] : cases)
        EXPECT_EQ(applicationTitle(QString::fromUtf8(path)), QString::fromUtf8(title)) << path;
}

TEST(ApplicationTitle, AtMost255Characters) {
    // A 300-character file name is cut to 255 characters.
    EXPECT_EQ(applicationTitle("/bin/" + QString(300, QLatin1Char('A'))).size(), 255);
}

}  // namespace
}  // namespace errlog::app

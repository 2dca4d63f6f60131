#include "engine/table_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace errlog::engine;
namespace fs = std::filesystem;

namespace {

// Sets environment variables for one test and puts the old values back afterwards.
class EnvironmentGuard {
public:
    ~EnvironmentGuard() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
    void set(const std::string& name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class TablePath : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "errlog-path-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        home_ = root_ / "home";
        fs::create_directories(home_);
        env_.set("HOME", home_.string());
        env_.set("WINEPREFIX", std::nullopt);
        env_.set("XDG_DATA_HOME", std::nullopt);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    static void touch(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file).put('x');
    }
    // A Wine prefix whose drive c: links to drive_c, as Wine sets it up.
    fs::path makeWinePrefix(const fs::path& prefix) {
        fs::create_directories(prefix / "drive_c");
        fs::create_directories(prefix / "dosdevices");
        fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
        return prefix / "dosdevices" / "c:";
    }

    EnvironmentGuard env_;
    fs::path root_;
    fs::path home_;
};

}  // namespace

TEST_F(TablePath, DriveLetterMapsToTheWinePrefix) {
    const fs::path driveC = makeWinePrefix(root_ / "wine");
    env_.set("WINEPREFIX", (root_ / "wine").string());
    fs::create_directories(driveC / "BrindleError");
    EXPECT_EQ(resolveTablePath("c:\\BrindleError"), driveC / "BrindleError");
    EXPECT_EQ(resolveTablePath("C:\\BrindleError\\Log.DB"), driveC / "BrindleError" / "Log.DB");
    EXPECT_EQ(resolveTablePath("c:/BrindleError/Log.DB"), driveC / "BrindleError" / "Log.DB");
}

TEST_F(TablePath, WinePrefixDefaultsToDotWineInHome) {
    const fs::path driveC = makeWinePrefix(home_ / ".wine");
    EXPECT_EQ(resolveTablePath("c:\\BrindleError"), driveC / "BrindleError");
    // A drive that Wine does not have falls to our own folder.
    EXPECT_EQ(resolveTablePath("d:\\BrindleError"),
              home_ / ".local/share/errlog/drives/d/BrindleError");
}

TEST_F(TablePath, DriveWithoutWineMapsToTheDataFolder) {
    EXPECT_EQ(resolveTablePath("c:\\BrindleError"),
              home_ / ".local/share/errlog/drives/c/BrindleError");
    env_.set("XDG_DATA_HOME", (root_ / "data").string());
    EXPECT_EQ(resolveTablePath("C:\\BrindleError"), root_ / "data/errlog/drives/c/BrindleError");
    // An empty or relative XDG_DATA_HOME is ignored.
    for (const char* ignored : {"", "relative/data"}) {
        env_.set("XDG_DATA_HOME", std::string(ignored));
        EXPECT_EQ(resolveTablePath("c:\\x"), home_ / ".local/share/errlog/drives/c/x");
    }
    // A prefix without the drive counts as no Wine at all.
    fs::create_directories(root_ / "emptywine");
    env_.set("WINEPREFIX", (root_ / "emptywine").string());
    EXPECT_EQ(resolveTablePath("c:\\x"), home_ / ".local/share/errlog/drives/c/x");
}

TEST_F(TablePath, ComponentsMatchWithoutRegardToCase) {
    env_.set("XDG_DATA_HOME", (root_ / "data").string());
    const fs::path drive = root_ / "data/errlog/drives/c";
    touch(drive / "BrindleError/ERRORS.DB");
    touch(drive / "BrindleError/Data/Čísla.db");
    struct Case {
        const char* name;
        fs::path expected;
    };
    const Case cases[] = {
        {"c:\\brindleerror\\errors.db", drive / "BrindleError/ERRORS.DB"},
        {"c:\\BRINDLEERROR\\Errors.Db", drive / "BrindleError/ERRORS.DB"},
        {"c:\\brindleerror\\DATA\\čÍSLA.DB", drive / "BrindleError/Data/Čísla.db"},
        // What does not exist stays as written, also below it.
        {"c:\\brindleerror\\Missing\\Log.DB", drive / "BrindleError/Missing/Log.DB"},
        {"c:\\Other\\errors.db", drive / "Other/errors.db"},
        {"c:\\brindleerror\\.\\x\\..\\errors.db", drive / "BrindleError/ERRORS.DB"},
        {"c:brindleerror\\\\errors.db\\", drive / "BrindleError/ERRORS.DB"},
        {"c:\\BrindleErro", drive / "BrindleErro"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolveTablePath(c.name), c.expected) << c.name;
}

TEST_F(TablePath, ExactNameWinsAndOtherwiseTheFirstInSortedOrder) {
    env_.set("XDG_DATA_HOME", (root_ / "data").string());
    const fs::path folder = root_ / "data/errlog/drives/c/logs";
    for (const char* name : {"log.db", "Log.db", "LOG.DB"}) touch(folder / name);
    EXPECT_EQ(resolveTablePath("c:\\logs\\Log.db"), folder / "Log.db");
    EXPECT_EQ(resolveTablePath("c:\\logs\\lOG.dB"), folder / "LOG.DB");
    EXPECT_EQ(matchFileCase(folder / "LOG.db"), folder / "LOG.DB");
}

TEST_F(TablePath, PosixNamesStandAsWritten) {
    touch(root_ / "Tables/Log.DB");
    for (const fs::path& path : {root_ / "tables/log.db", root_ / "Tables/Log.DB",
                                 fs::path("relative/Log.DB"), fs::path("Log.DB")}) {
        EXPECT_EQ(resolveTablePath(path.string()), path);
    }
}

TEST_F(TablePath, BackslashesWithoutDriveAreSeparators) {
    touch(root_ / "Tables/Log.DB");
    const std::string windowsStyle = root_.string() + "\\tables\\LOG.db";
    EXPECT_EQ(resolveTablePath(windowsStyle), root_ / "Tables/Log.DB");
}

TEST_F(TablePath, MatchFileCaseFindsTheLastComponent) {
    touch(root_ / "Tables/ERRORS.MB");
    EXPECT_EQ(matchFileCase(root_ / "Tables/errors.mb"), root_ / "Tables/ERRORS.MB");
    EXPECT_EQ(matchFileCase(root_ / "Tables/ERRORS.MB"), root_ / "Tables/ERRORS.MB");
    // Only the last component is matched; nothing found leaves the path alone.
    EXPECT_EQ(matchFileCase(root_ / "tables/errors.mb"), root_ / "tables/errors.mb");
    EXPECT_EQ(matchFileCase(root_ / "Tables/errors.px"), root_ / "Tables/errors.px");
    EXPECT_EQ(matchFileCase(root_ / "nowhere/x.db"), root_ / "nowhere/x.db");
    EXPECT_EQ(matchFileCase(fs::path()), fs::path());
}

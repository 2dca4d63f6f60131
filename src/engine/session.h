#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/driver.h"
#include "engine/file_io.h"

namespace errlog::engine {

inline constexpr const char* kDriverLibraryName = "liberrlog_drivers.so";

// The table engine for one process: loaded at the first open, kept until destroyed.
// Holds the passwords registered during the run.
class Session {
public:
    // Drivers are loaded from driverFolder (default: programDriverFolder()).
    explicit Session(std::filesystem::path driverFolder = programDriverFolder(),
                     FileSystem& fs = osFileSystem());
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool started() const { return drivers_ != nullptr; }
    // Loads the driver library; throws EngineError DriverLibraryNotFound (0x2108) naming
    // the file when it is missing or unusable. A failed start can be tried again.
    void start();

    // Resolves a table name as a Windows program writes it (drive letter, backslashes,
    // letter case) and opens it with the driver of that type. Starts the engine if needed.
    std::unique_ptr<Table> openTable(std::string_view name, std::string_view driverType,
                                     OpenMode mode);
    void createTable(std::string_view name, std::string_view driverType,
                     const TableStructure& structure);
    // The most rows a table of this structure and type can hold.
    std::uint64_t maxRows(std::string_view driverType, const TableStructure& structure);
    // The checker of a driver type, and a request for the table name with the passwords and
    // code page of this session. Throws DriverNotAvailable for a driver without a checker.
    TableChecker& checker(std::string_view driverType);
    CheckRequest checkRequest(std::string_view name, std::string_view driverType);
    // The data file that openTable would use.
    std::filesystem::path dataFileFor(std::string_view name, std::string_view driverType);

    // The code page for tables that name none, from the next open on (0: the drivers' own).
    void setCodePage(int number) { codePage_ = number; }

    void registerPassword(const std::string& password);
    void removePassword(const std::string& password);
    void removeAllPasswords();
    const std::vector<std::string>& passwords() const { return passwords_; }

    FileSystem& fileSystem() { return fs_; }
    // How long tables opened from now on wait for another program's change.
    void setLockWait(std::chrono::milliseconds wait) { lockWait_ = wait; }
    std::chrono::milliseconds lockWait() const { return lockWait_; }

    static std::filesystem::path executableFolder();
    // Where the driver library of the running program is: beside the executable in a build
    // tree, else the private library folder of the installed layout, found relative to the
    // executable so that a moved installation still finds it.
    static std::filesystem::path programDriverFolder();

private:
    Driver& driver(std::string_view type);

    std::filesystem::path driverFolder_;
    FileSystem& fs_;
    void* library_ = nullptr;
    std::unique_ptr<DriverSet> drivers_;
    std::vector<std::string> passwords_;
    int codePage_ = 0;
    std::chrono::milliseconds lockWait_ = kDefaultLockWait;
};

}  // namespace errlog::engine

#include "engine/session.h"

#include <dlfcn.h>

#include <algorithm>

#include "engine/engine_error.h"
#include "engine/table_path.h"

namespace errlog::engine {

Session::Session(std::filesystem::path driverFolder, FileSystem& fs)
    : driverFolder_(std::move(driverFolder)), fs_(fs) {}

Session::~Session() {
    drivers_.reset();  // driver code lives in the library: destroy before unloading it
    if (library_) ::dlclose(library_);
}

std::filesystem::path Session::executableFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

std::filesystem::path Session::programDriverFolder() {
    const auto beside = executableFolder();
    std::error_code ec;
    if (std::filesystem::exists(beside / kDriverLibraryName, ec)) return beside;
    return (beside / ERRLOG_DRIVER_FOLDER_FROM_BIN).lexically_normal();
}

void Session::start() {
    if (started()) return;
    const auto file = driverFolder_ / kDriverLibraryName;
    void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) throwFileError(code::DriverLibraryNotFound, file.string());
    auto* entry = reinterpret_cast<DriverSet* (*)()>(::dlsym(library, "errlogCreateDrivers"));
    if (!entry) {
        ::dlclose(library);
        throwFileError(code::DriverLibraryNotFound, file.string());
    }
    drivers_.reset(entry());
    library_ = library;
}

Driver& Session::driver(std::string_view type) {
    start();
    for (auto& d : drivers_->drivers)
        if (d->type() == type) return *d;
    throw EngineError(code::DriverNotAvailable, {{code::InvalidParameter, std::string(type)}});
}

std::filesystem::path Session::dataFileFor(std::string_view name, std::string_view driverType) {
    if (name.empty())
        throw EngineError(code::InvalidParameter, {{code::ContextTable, "(no name)"}});
    return driver(driverType).dataFileFor(resolveTablePath(name));
}

std::unique_ptr<Table> Session::openTable(std::string_view name, std::string_view driverType,
                                          OpenMode mode) {
    OpenRequest request;
    request.dataFile = dataFileFor(name, driverType);
    request.mode = mode;
    request.passwords = passwords_;
    request.codePage = codePage_;
    request.fileSystem = &fs_;
    request.lockWait = lockWait_;
    return driver(driverType).open(request);
}

TableChecker& Session::checker(std::string_view driverType) {
    if (TableChecker* found = driver(driverType).checker()) return *found;
    throw EngineError(code::DriverNotAvailable,
                      {{code::Reason, "errlog cannot check or rebuild tables of the driver " +
                                          std::string(driverType) + " yet"}});
}

CheckRequest Session::checkRequest(std::string_view name, std::string_view driverType) {
    CheckRequest request;
    request.dataFile = dataFileFor(name, driverType);
    request.passwords = passwords_;
    request.codePage = codePage_;
    request.fileSystem = &fs_;
    return request;
}

std::uint64_t Session::maxRows(std::string_view driverType, const TableStructure& structure) {
    return driver(driverType).maxRows(structure);
}

void Session::createTable(std::string_view name, std::string_view driverType,
                          const TableStructure& structure) {
    driver(driverType).create(dataFileFor(name, driverType), structure, fs_);
}

void Session::registerPassword(const std::string& password) {
    if (!password.empty() &&
        std::find(passwords_.begin(), passwords_.end(), password) == passwords_.end())
        passwords_.push_back(password);
}

void Session::removePassword(const std::string& password) {
    std::erase(passwords_, password);
}

void Session::removeAllPasswords() {
    passwords_.clear();
}

}  // namespace errlog::engine

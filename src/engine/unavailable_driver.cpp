#include "engine/unavailable_driver.h"

#include "engine/engine_error.h"

namespace errlog::engine {

void UnavailableDriver::refuse(const std::filesystem::path& file) const {
    throw EngineError(code::DriverNotAvailable,
                      {{code::InvalidParameter, "Driver type " + type_ + " is not installed."},
                       {code::ContextFile, file.string()}});
}

std::unique_ptr<Table> UnavailableDriver::open(const OpenRequest& request) {
    refuse(request.dataFile);
}

void UnavailableDriver::create(const std::filesystem::path& dataFile, const TableStructure&,
                               FileSystem&) {
    refuse(dataFile);
}

}  // namespace errlog::engine

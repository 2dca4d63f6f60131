#include "engine/paradox/paradox_driver.h"

#include "engine/engine_error.h"
#include "engine/table_path.h"

namespace errlog::engine::paradox {

std::filesystem::path ParadoxDriver::dataFileFor(const std::filesystem::path& name) const {
    if (name.has_extension()) return name;
    auto file = name;
    file += ".DB";
    return matchFileCase(file);
}

std::unique_ptr<Table> ParadoxDriver::open(const OpenRequest& request) {
    throwFileError(code::UnsupportedVersion, request.dataFile.string());
}

void ParadoxDriver::create(const std::filesystem::path& dataFile, const TableStructure&,
                           FileSystem&) {
    throwFileError(code::UnsupportedVersion, dataFile.string());
}

}  // namespace errlog::engine::paradox

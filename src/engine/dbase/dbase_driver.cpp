#include "engine/dbase/dbase_driver.h"

#include "engine/dbase/dbase_table.h"
#include "engine/dbase/table_creator.h"
#include "engine/table_path.h"

namespace errlog::engine::dbase {

std::filesystem::path DbaseDriver::dataFileFor(const std::filesystem::path& name) const {
    if (name.has_extension()) return name;
    auto file = name;
    file += ".DBF";
    return matchFileCase(file);
}

std::unique_ptr<Table> DbaseDriver::open(const OpenRequest& request) {
    return DbaseTable::open(request);
}

void DbaseDriver::create(const std::filesystem::path& dataFile, const TableStructure& structure,
                         FileSystem& fs) {
    createDbaseTable(dataFile, structure, fs);
}

}  // namespace errlog::engine::dbase

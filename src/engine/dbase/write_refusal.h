#pragma once

#include <filesystem>
#include <optional>

#include "engine/dbase/dbf_header.h"
#include "engine/dbase/table_files.h"
#include "engine/file_io.h"
#include "engine/paradox/write_refusal.h"

namespace errlog::engine::dbase {

using paradox::refuseWriting;
using paradox::WriteRefusal;

// The first reason found why writers may not change the table, or nullopt. index is the
// index file found beside the table, if any; completeRecords the records the file holds.
std::optional<WriteRefusal> writeRefusal(FileSystem& fs, const TableFiles& files,
                                         const DbfHeader& header,
                                         const std::filesystem::path& index,
                                         std::uint32_t completeRecords);

}  // namespace errlog::engine::dbase

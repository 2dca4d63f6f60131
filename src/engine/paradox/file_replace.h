#pragma once

#include <filesystem>
#include <functional>

#include "engine/file_io.h"

namespace errlog::engine::paradox {

// Writes a whole new file under a temporary name in the same folder, syncs it and renames
// it over path, so a crash leaves either the old file or the complete new one.
void replaceFile(FileSystem& fs, const std::filesystem::path& path,
                 const std::function<void(File&)>& write);

}  // namespace errlog::engine::paradox

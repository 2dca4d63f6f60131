#pragma once

#include <filesystem>

namespace errlog::engine::paradox {

// The files of one table beside its .DB. Each is the existing file whose extension matches
// without regard to letter case, else a name whose extension follows the case of the .DB's.
struct TableFiles {
    std::filesystem::path data;
    std::filesystem::path blobs;     // .MB
    std::filesystem::path index;     // .PX
    std::filesystem::path validity;  // .VAL
    std::filesystem::path journal;   // .JNL: the rollback journal of a change in progress
};

TableFiles tableFiles(const std::filesystem::path& dataFile);

// A secondary index beside the table (NAME.Xnn, .Ynn, .XGn, .YGn in any letter case), or an
// empty path. This engine does not keep them up to date, so a table with one is not written.
std::filesystem::path secondaryIndex(const std::filesystem::path& dataFile);

}  // namespace errlog::engine::paradox

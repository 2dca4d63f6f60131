#pragma once

#include <filesystem>

#include "engine/dbase/dbf_header.h"

namespace errlog::engine::dbase {

// The files of one table beside its .DBF, each the existing one whose extension matches
// without regard to letter case, else named in the letter case of the .DBF's extension.
struct TableFiles {
    std::filesystem::path data;
    std::filesystem::path memo;     // .DBT or .FPT, as the version byte says; empty if none
    std::filesystem::path journal;  // the rollback journal of a change in progress
};

TableFiles tableFiles(const std::filesystem::path& dataFile, MemoFormat memoFormat);

// An index beside the table that other programs keep (.MDX, .CDX, .NDX, .NTX, .IDX with
// the table's name), or an empty path.
std::filesystem::path indexBeside(const std::filesystem::path& dataFile);

}  // namespace errlog::engine::dbase

#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/file_io.h"

namespace errlog::engine {

// A number as the reports write it, such as an offset: 0x2D000.
inline std::string hexText(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// One thing wrong with a table's files.
struct TableProblem {
    std::string file;   // the file's name, without its folder
    std::string place;  // where in it ("header", "block 7", "row 12, field Memo"), or empty
    std::string what;
};

struct CheckRequest {
    std::filesystem::path dataFile;  // already resolved by the path layer and the driver
    std::vector<std::string> passwords;
    int codePage = 0;  // for tables whose files name none, as at an open
    FileSystem* fileSystem = nullptr;
};

// What a rebuild wrote, and what it could not read.
struct RebuildReport {
    std::filesystem::path newDataFile;
    std::uint64_t rows = 0;                        // rows in the new table
    std::uint64_t rowsOutsideChain = 0;            // of them, rows found in blocks the chain lost
    std::uint64_t blobs = 0;                       // memos and BLOBs copied from the damaged files
    std::vector<TableProblem> notRecovered;        // rows and memos lost, and where they were
    std::vector<std::string> differences;          // how the new table's make differs from the old
    std::vector<std::filesystem::path> keptFiles;  // in place: the damaged files, renamed
};

// Finds what is wrong with a table's family of files and salvages the rows that can be read.
// Each driver that can check its tables has one. None of these writes the damaged table.
class TableChecker {
public:
    virtual ~TableChecker() = default;
    // Every problem found; none for a sound table. Throws EngineError only when the table
    // cannot be looked at: not found, no matching password, a header without a structure.
    virtual std::vector<TableProblem> check(const CheckRequest& request) = 0;
    // Writes a new table at newDataFile, of the same structure, validity checks and password,
    // holding every row that can be read. Refuses when a file of the new table exists.
    virtual RebuildReport rebuild(const CheckRequest& request,
                                  const std::filesystem::path& newDataFile) = 0;
    // Rebuilds beside the table under its exclusive lock and puts the new files in its place
    // once they are complete; the damaged files are kept as NAME.damaged-STAMP.EXT. A table
    // another program holds is refused with TableInUse.
    virtual RebuildReport rebuildInPlace(const CheckRequest& request, std::string_view stamp) = 0;
};

}  // namespace errlog::engine

#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/file_io.h"
#include "engine/table_check.h"

namespace errlog::engine {

// A folder of scratch files, emptied when made and removed with the object.
class ScratchFolder {
public:
    explicit ScratchFolder(std::filesystem::path path);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The data file a rebuild into newDataFile reads: dataFile itself, or, when a change cut
// short by a crash left journal, the table as the next open would see it: the files of family
// copied into scratch (made beside newDataFile) and the change rolled back there. The table's
// own files are only read.
std::filesystem::path rebuildSource(FileSystem& fs, const std::filesystem::path& dataFile,
                                    const std::vector<std::filesystem::path>& family,
                                    const std::filesystem::path& journal,
                                    const std::filesystem::path& newDataFile,
                                    std::optional<ScratchFolder>& scratch);

// The files that make up the table whose data file is given: those that may be there (an
// empty path or a file that is missing is passed over).
using FamilyOf =
    std::function<std::vector<std::filesystem::path>(const std::filesystem::path& dataFile)>;

// Rebuilds the table into a scratch folder beside it, and only once the new table is
// complete puts its files in place of the old ones, which are kept as
// NAME.damaged-STAMP.EXT. The caller holds the table's exclusive lock throughout.
RebuildReport rebuildBeside(
    FileSystem& fs, const std::filesystem::path& dataFile, std::string_view stamp,
    const FamilyOf& familyOf,
    const std::function<RebuildReport(const std::filesystem::path& newDataFile)>& rebuild);

}  // namespace errlog::engine

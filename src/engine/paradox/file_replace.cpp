#include "engine/paradox/file_replace.h"

namespace errlog::engine::paradox {

void replaceFile(FileSystem& fs, const std::filesystem::path& path,
                 const std::function<void(File&)>& write) {
    std::filesystem::path temp = path;
    temp += ".tmp";
    // A left-over from an earlier crash is of no use.
    fs.remove(temp);
    try {
        auto file = fs.open(temp, FileAccess::CreateNew);
        write(*file);
        file->sync();
        file.reset();
        fs.rename(temp, path);
    } catch (...) {
        try {
            fs.remove(temp);
        } catch (...) {
            // The first failure is the one to report.
        }
        throw;
    }
    fs.syncDirectory(path.parent_path());
}

}  // namespace errlog::engine::paradox

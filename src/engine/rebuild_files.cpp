#include "engine/rebuild_files.h"

#include <algorithm>

#include "engine/engine_error.h"
#include "engine/rollback_journal.h"
#include "engine/value.h"

namespace errlog::engine {

namespace {

void copyFile(FileSystem& fs, const std::filesystem::path& from, const std::filesystem::path& to) {
    auto in = fs.open(from, FileAccess::Read);
    auto out = fs.open(to, FileAccess::CreateNew);
    Bytes buffer(1 << 20);
    for (std::uint64_t at = 0;;) {
        const std::size_t got = in->read(at, buffer);
        if (got == 0) break;
        out->write(at, std::span<const std::uint8_t>(buffer).first(got));
        at += got;
    }
}

std::vector<std::filesystem::path> existing(FileSystem& fs,
                                            std::vector<std::filesystem::path> family) {
    std::erase_if(family, [&](const auto& path) { return path.empty() || !fs.exists(path); });
    return family;
}

}  // namespace

ScratchFolder::ScratchFolder(std::filesystem::path path) : path_(std::move(path)) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directory(path_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path rebuildSource(FileSystem& fs, const std::filesystem::path& dataFile,
                                    const std::vector<std::filesystem::path>& family,
                                    const std::filesystem::path& journal,
                                    const std::filesystem::path& newDataFile,
                                    std::optional<ScratchFolder>& scratch) {
    if (!fs.exists(dataFile) || !fs.exists(journal)) return dataFile;
    scratch.emplace(newDataFile.parent_path() /
                    ("." + newDataFile.filename().string() + ".rollback"));
    for (const auto& path : existing(fs, family))
        copyFile(fs, path, scratch->path() / path.filename());
    RollbackJournal::recover(fs, scratch->path() / journal.filename());
    return scratch->path() / dataFile.filename();
}

RebuildReport rebuildBeside(
    FileSystem& fs, const std::filesystem::path& dataFile, std::string_view stamp,
    const FamilyOf& familyOf,
    const std::function<RebuildReport(const std::filesystem::path& newDataFile)>& rebuild) {
    const std::filesystem::path folder = dataFile.parent_path();
    // NAME.EXT becomes NAME.damaged-STAMP.EXT, and NAME.DBF.JNL NAME.damaged-STAMP.DBF.JNL.
    const std::string stem = dataFile.stem().string();
    const auto oldFamily = existing(fs, familyOf(dataFile));
    std::vector<std::filesystem::path> kept;
    for (const auto& path : oldFamily) {
        const std::string name = path.filename().string();
        kept.push_back(folder / (stem + ".damaged-" + std::string(stamp) +
                                 name.substr(std::min(stem.size(), name.size()))));
        // The files an earlier rebuild kept are never written over.
        if (fs.exists(kept.back()))
            throw EngineError(code::InvalidParameter,
                              {{code::Reason, "a file kept by an earlier rebuild has that name"},
                               {code::ContextFile, kept.back().string()}});
    }

    const ScratchFolder beside(folder / ("." + dataFile.filename().string() + ".rebuild"));
    RebuildReport report = rebuild(beside.path() / dataFile.filename());

    // Only now, with the new table complete, does the damaged one step aside.
    const auto newFamily = existing(fs, familyOf(report.newDataFile));
    for (std::size_t i = 0; i < oldFamily.size(); ++i) fs.rename(oldFamily[i], kept[i]);
    for (const auto& path : newFamily) fs.rename(path, folder / path.filename());
    fs.syncDirectory(folder);
    report.newDataFile = dataFile;
    report.keptFiles = std::move(kept);
    return report;
}

}  // namespace errlog::engine

#pragma once

// Helpers of the dBASE table tests, on top of the Paradox tests' temporary folder, file
// edits and error checks.

#include <filesystem>
#include <memory>
#include <string>

#include "engine/dbase/dbase_driver.h"
#include "engine/paradox/paradox_testing.h"

namespace errlog::engine::dbase::tabletest {

using paradox::tabletest::engineError;
using paradox::tabletest::field;
using paradox::tabletest::names;
using paradox::tabletest::patchFile;
using paradox::tabletest::readFile;
using paradox::tabletest::TempFolder;
using paradox::tabletest::writeFile;

inline std::filesystem::path fixture(const std::string& relative) {
    return std::filesystem::path(ERRLOG_FIXTURES_DIR) / "dbase" / relative;
}

// Copies a fixture and the memo file of the same name into folder, writable.
inline std::filesystem::path copyFixture(const TempFolder& folder, const std::string& relative) {
    const auto from = fixture(relative);
    std::filesystem::path to;
    for (const char* ext : {"", ".DBT", ".dbt", ".FPT", ".fpt"}) {
        auto source = from;
        if (*ext) source.replace_extension(ext);
        if (!std::filesystem::exists(source)) continue;
        const auto target = folder.path() / source.filename();
        std::filesystem::copy_file(source, target,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(target, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        if (!*ext) to = target;
    }
    return to;
}

inline std::unique_ptr<Table> openDbase(const std::filesystem::path& path,
                                        OpenMode mode = OpenMode::ReadOnly, int codePage = 0,
                                        FileSystem& fs = osFileSystem()) {
    OpenRequest request;
    request.dataFile = path;
    request.mode = mode;
    request.codePage = codePage;
    request.fileSystem = &fs;
    return DbaseDriver().open(request);
}

inline std::vector<Row> allRows(Table& table) {
    std::vector<Row> rows;
    const auto count = table.rowCount();
    for (std::uint32_t i = 0; i < count; ++i) rows.push_back(table.row(i));
    return rows;
}

inline Value text(const char* s) {
    return std::string(s);
}
inline Value whole(std::int64_t v) {
    return v;
}
inline Value date(int y, unsigned m, unsigned d) {
    return Date{daysFromCivil(y, m, d)};
}
inline Value stamp(int y, unsigned m, unsigned d, int h, int min, int s) {
    return Timestamp{daysFromCivil(y, m, d) * 86400000.0 + ((h * 60 + min) * 60 + s) * 1000.0};
}

}  // namespace errlog::engine::dbase::tabletest

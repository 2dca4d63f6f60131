#pragma once

// Helpers of the text table tests: a table written from its schema and lines, opened with
// the text driver.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "engine/driver.h"
#include "engine/paradox/paradox_testing.h"
#include "engine/text/text_driver.h"

namespace errlog::engine::text::texttest {

using paradox::tabletest::TempFolder;

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A copy of a file of the text table fixtures, which are read-only, in the folder.
inline std::filesystem::path copyFixture(const TempFolder& folder, const std::string& name) {
    const auto to = folder / name;
    std::filesystem::copy_file(std::filesystem::path(ERRLOG_FIXTURES_DIR) / "texttable" / name, to);
    std::filesystem::permissions(to, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    return to;
}

// NAME.SCH and NAME.TXT in the folder; returns the .TXT.
inline std::filesystem::path writeTable(const TempFolder& folder, const std::string& name,
                                        const std::string& schema, const std::string& data) {
    writeFile(folder / (name + ".SCH"), schema);
    writeFile(folder / (name + ".TXT"), data);
    return folder / (name + ".TXT");
}

inline std::unique_ptr<Table> openText(const std::filesystem::path& path,
                                       OpenMode mode = OpenMode::ReadWrite,
                                       FileSystem* fs = nullptr) {
    OpenRequest request;
    request.dataFile = path;
    request.mode = mode;
    request.fileSystem = fs;
    return TextDriver().open(request);
}

// The message of the engine error that f throws; fails the test when it throws none.
template <typename F>
std::string errorOf(F&& f, std::uint16_t* code = nullptr) {
    try {
        f();
    } catch (const EngineError& e) {
        if (code) *code = e.code();
        return e.what();
    }
    ADD_FAILURE() << "no engine error";
    return {};
}

}  // namespace errlog::engine::text::texttest

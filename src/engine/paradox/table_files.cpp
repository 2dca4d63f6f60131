#include "engine/paradox/table_files.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "engine/table_path.h"

namespace errlog::engine::paradox {

namespace {

std::filesystem::path sibling(const std::filesystem::path& dataFile, std::string extension,
                              bool lowerCase) {
    if (lowerCase)
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto path = dataFile;
    path.replace_extension(extension);
    return matchFileCase(path);
}

bool sameLetters(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::toupper(x) == std::toupper(y);
    });
}

// ".X0A", ".Y0A", ".XG1", ".YG1" and so on.
bool isSecondaryIndexExtension(const std::string& extension) {
    if (extension.size() != 4 || extension[0] != '.') return false;
    const auto kind = std::toupper(static_cast<unsigned char>(extension[1]));
    if (kind != 'X' && kind != 'Y') return false;
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    const bool composite = std::toupper(static_cast<unsigned char>(extension[2])) == 'G';
    return (composite || hex(extension[2])) && hex(extension[3]);
}

}  // namespace

std::filesystem::path secondaryIndex(const std::filesystem::path& dataFile) {
    const auto folder = dataFile.has_parent_path() ? dataFile.parent_path() : ".";
    const std::string stem = dataFile.stem().string();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const auto& name = entry.path();
        if (sameLetters(name.stem().string(), stem) &&
            isSecondaryIndexExtension(name.extension().string()))
            return name;
    }
    return {};
}

TableFiles tableFiles(const std::filesystem::path& dataFile) {
    const std::string own = dataFile.extension().string();
    const bool lowerCase =
        own.size() > 1 && std::none_of(own.begin() + 1, own.end(),
                                       [](unsigned char c) { return std::isupper(c) != 0; });
    return {dataFile, sibling(dataFile, ".MB", lowerCase), sibling(dataFile, ".PX", lowerCase),
            sibling(dataFile, ".VAL", lowerCase), sibling(dataFile, ".JNL", lowerCase)};
}

}  // namespace errlog::engine::paradox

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

}  // namespace

TableFiles tableFiles(const std::filesystem::path& dataFile) {
    const std::string own = dataFile.extension().string();
    const bool lowerCase =
        own.size() > 1 && std::none_of(own.begin() + 1, own.end(),
                                       [](unsigned char c) { return std::isupper(c) != 0; });
    return {dataFile, sibling(dataFile, ".MB", lowerCase), sibling(dataFile, ".PX", lowerCase),
            sibling(dataFile, ".VAL", lowerCase), sibling(dataFile, ".JNL", lowerCase)};
}

}  // namespace errlog::engine::paradox

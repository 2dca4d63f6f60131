#include "engine/dbase/table_files.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "engine/table_path.h"

namespace errlog::engine::dbase {

namespace {

bool lowerCaseExtension(const std::filesystem::path& dataFile) {
    const std::string own = dataFile.extension().string();
    return own.size() > 1 && std::none_of(own.begin() + 1, own.end(),
                                          [](unsigned char c) { return std::isupper(c) != 0; });
}

std::filesystem::path sibling(const std::filesystem::path& dataFile, std::string extension) {
    if (lowerCaseExtension(dataFile))
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto path = dataFile;
    path.replace_extension(extension);
    return matchFileCase(path);
}

}  // namespace

TableFiles tableFiles(const std::filesystem::path& dataFile, MemoFormat memoFormat) {
    TableFiles files;
    files.data = dataFile;
    if (memoFormat == MemoFormat::Fpt)
        files.memo = sibling(dataFile, ".FPT");
    else if (memoFormat != MemoFormat::None)
        files.memo = sibling(dataFile, ".DBT");
    // Beside NAME.DBF, not NAME.JNL, which a Paradox table of the same name would use.
    files.journal = dataFile;
    files.journal += lowerCaseExtension(dataFile) ? ".jnl" : ".JNL";
    files.journal = matchFileCase(files.journal);
    return files;
}

std::filesystem::path indexBeside(const std::filesystem::path& dataFile) {
    for (const char* extension : {".MDX", ".CDX", ".NDX", ".NTX", ".IDX"}) {
        auto path = dataFile;
        path.replace_extension(extension);
        path = matchFileCase(path);
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) return path;
    }
    return {};
}

}  // namespace errlog::engine::dbase

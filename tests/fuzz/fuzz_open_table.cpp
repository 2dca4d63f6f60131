#include "fuzz_open_table.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "engine/engine_error.h"
#include "fuzz_scratch.h"
#include "engine/paradox/paradox_driver.h"
#include "engine/paradox/table_checker.h"

namespace errlog::fuzz {

namespace {

const char* const kExtensions[] = {"DB", "MB", "PX", "VAL"};

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void readTable(const std::filesystem::path& dataFile, engine::OpenMode mode) {
    engine::paradox::ParadoxDriver driver;
    engine::OpenRequest request;
    request.dataFile = dataFile;
    request.mode = mode;
    // The fixtures' passwords, so encrypted inputs get past the header.
    request.passwords = {"123", "secret"};
    request.fileSystem = &engine::osFileSystem();
    try {
        auto table = driver.open(request);
        const auto& info = table->info();
        std::size_t seen = info.structure.fields.size() + info.sortOrder.size();
        const auto rows = table->rowCount();
        // Read as a full read does, into one row reused from row to row.
        engine::Row row;
        for (std::uint32_t i = 0; i < rows; ++i) {
            table->readRow(i, row);
            seen += row.size();
        }
        // Going back to a row read before must work as well as the first time.
        if (rows > 0) seen += table->row(0).size();
        static_cast<void>(seen);
    } catch (const engine::EngineError&) {
    }
}

// Checks the table and rebuilds it into a new one beside it, as errlog check and rebuild do.
void checkTable(const std::filesystem::path& dataFile) {
    engine::paradox::ParadoxChecker checker;
    engine::CheckRequest request;
    request.dataFile = dataFile;
    request.passwords = {"123", "secret"};
    try {
        const auto problems = checker.check(request);
        static_cast<void>(problems);
        checker.rebuild(request, dataFile.parent_path() / "REBUILT.DB");
    } catch (const engine::EngineError&) {
    }
}

}  // namespace

std::vector<TablePart> unpackTable(std::span<const std::uint8_t> input) {
    std::map<int, TablePart> parts;
    std::size_t at = 0;
    while (at + 5 <= input.size()) {
        const auto tag = input[at];
        std::size_t length = 0;
        for (int i = 0; i < 4; ++i) length |= std::size_t{input[at + 1 + i]} << (8 * i);
        at += 5;
        length = std::min(length, input.size() - at);
        TablePart part;
        part.extension = kExtensions[tag & 3];
        if (tag & 4) part.extension = lower(part.extension);
        part.bytes.assign(input.begin() + static_cast<std::ptrdiff_t>(at),
                          input.begin() + static_cast<std::ptrdiff_t>(at + length));
        parts[tag & 3] = std::move(part);
        at += length;
    }
    std::vector<TablePart> out;
    for (auto& [kind, part] : parts) out.push_back(std::move(part));
    return out;
}

std::vector<std::uint8_t> packTable(const std::vector<TablePart>& parts) {
    std::vector<std::uint8_t> out;
    for (const auto& part : parts) {
        const auto kind =
            std::find(std::begin(kExtensions), std::end(kExtensions), upper(part.extension)) -
            std::begin(kExtensions);
        if (kind == std::ssize(kExtensions))
            throw std::invalid_argument("no table part has extension " + part.extension);
        const bool lowerCase = part.extension == lower(part.extension);
        out.push_back(static_cast<std::uint8_t>(kind | (lowerCase ? 4 : 0)));
        const auto size = static_cast<std::uint32_t>(part.bytes.size());
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
        out.insert(out.end(), part.bytes.begin(), part.bytes.end());
    }
    return out;
}

void fuzzOpenTable(std::span<const std::uint8_t> input) {
    const auto parts = unpackTable(input);
    const auto db = std::find_if(parts.begin(), parts.end(),
                                 [](const TablePart& p) { return upper(p.extension) == "DB"; });
    if (db == parts.end()) return;

    const ScratchFolder scratch("errlog-fuzz");
    const auto& folder = scratch.path();
    for (const auto& part : parts) writeFile(folder / ("T." + part.extension), part.bytes);
    const auto dataFile = folder / ("T." + db->extension);
    readTable(dataFile, engine::OpenMode::ReadOnly);
    checkTable(dataFile);
    readTable(dataFile, engine::OpenMode::ReadWrite);
}

std::vector<std::vector<std::uint8_t>> fixtureInputs(const std::filesystem::path& fixtures) {
    // Group the files of each folder by name without extension, any letter case.
    std::map<std::pair<std::filesystem::path, std::string>, std::vector<TablePart>> tables;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(fixtures)) {
        if (!entry.is_regular_file()) continue;
        const auto path = entry.path();
        auto extension = path.extension().string();
        if (extension.empty()) continue;
        extension.erase(0, 1);
        if (std::find(std::begin(kExtensions), std::end(kExtensions), upper(extension)) ==
            std::end(kExtensions))
            continue;
        tables[{path.parent_path(), upper(path.stem().string())}].push_back(
            {extension, readFile(path)});
    }
    std::vector<std::vector<std::uint8_t>> inputs;
    for (auto& [key, parts] : tables) {
        const bool hasDb = std::any_of(parts.begin(), parts.end(), [](const TablePart& p) {
            return upper(p.extension) == "DB";
        });
        // A lone .PX or .VAL still makes a seed: as the .DB it exercises the header checks.
        if (!hasDb) parts.push_back({"DB", parts.front().bytes});
        inputs.push_back(packTable(parts));
    }
    return inputs;
}

}  // namespace errlog::fuzz

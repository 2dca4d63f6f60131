#include "fuzz_open_dbase.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engine/dbase/dbase_driver.h"
#include "engine/dbase/table_checker.h"
#include "engine/engine_error.h"
#include "fuzz_scratch.h"

namespace errlog::fuzz {

namespace {

// Enough rows to reach every kind of record damage, few enough that a header claiming
// billions of them does not make one input run for minutes.
constexpr std::uint32_t kMostRowsRead = 5000;

std::vector<std::uint8_t> readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::unique_ptr<engine::Table> open(const std::filesystem::path& dataFile, engine::OpenMode mode) {
    engine::OpenRequest request;
    request.dataFile = dataFile;
    request.mode = mode;
    request.fileSystem = &engine::osFileSystem();
    request.lockWait = std::chrono::milliseconds(0);
    return engine::dbase::DbaseDriver().open(request);
}

void readRows(engine::Table& table) {
    engine::Row row;
    const auto rows = std::min(table.rowCount(), kMostRowsRead);
    for (std::uint32_t i = 0; i < rows; ++i) table.readRow(i, row);
}

// Walks the rows by place both ways, as the window does: as many rows as there are by number,
// each read.
void walkRows(engine::Table& table) {
    const auto rows = table.rowCount();
    if (rows > kMostRowsRead) return;
    std::uint32_t forward = 0, backward = 0;
    for (auto place = table.firstPlace(); place; place = table.placeAfter(*place))
        if (++forward > rows) std::abort();
    for (auto place = table.lastPlace(); place; place = table.placeBefore(*place))
        if (++backward > rows) std::abort();
    if (forward != rows || backward != rows) std::abort();
    for (auto place = table.firstPlace(); place; place = table.placeAfter(*place)) {
        try {
            table.rowAt(*place);
        } catch (const engine::EngineError&) {
        }
    }
}

// Checks the table and rebuilds it into a new one beside it, as errlog check and rebuild do.
void checkTable(const std::filesystem::path& dataFile) {
    engine::dbase::DbaseChecker checker;
    engine::CheckRequest request;
    request.dataFile = dataFile;
    request.fileSystem = &engine::osFileSystem();
    try {
        const auto problems = checker.check(request);
        static_cast<void>(problems);
        checker.rebuild(request, dataFile.parent_path() / "REBUILT.DBF");
    } catch (const engine::EngineError&) {
    }
}

}  // namespace

std::vector<std::uint8_t> packDbase(std::span<const std::uint8_t> dbf,
                                    std::span<const std::uint8_t> memo) {
    std::vector<std::uint8_t> out;
    const auto size = static_cast<std::uint32_t>(dbf.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
    out.insert(out.end(), dbf.begin(), dbf.end());
    out.insert(out.end(), memo.begin(), memo.end());
    return out;
}

void fuzzOpenDbase(std::span<const std::uint8_t> input) {
    if (input.size() < 4) return;
    std::size_t length = 0;
    for (std::size_t i = 0; i < 4; ++i) length |= std::size_t{input[i]} << (8 * i);
    length = std::min(length, input.size() - 4);
    const auto dbf = input.subspan(4, length);
    const auto memo = input.subspan(4 + length);

    const ScratchFolder scratch("errlog-dbase-fuzz");
    const auto& folder = scratch.path();
    const auto dataFile = folder / "T.DBF";
    writeFile(dataFile, dbf);
    if (!memo.empty()) {
        writeFile(folder / "T.DBT", memo);
        writeFile(folder / "T.FPT", memo);
    }
    try {
        auto table = open(dataFile, engine::OpenMode::ReadOnly);
        readRows(*table);
        walkRows(*table);
    } catch (const engine::EngineError&) {
    }
    checkTable(dataFile);
    try {
        auto table = open(dataFile, engine::OpenMode::ReadWrite);
        table->append(engine::Row(table->info().structure.fields.size()));
        readRows(*table);
    } catch (const engine::EngineError&) {
    }
}

std::vector<std::vector<std::uint8_t>> dbaseFixtureInputs(const std::filesystem::path& fixtures) {
    std::vector<std::vector<std::uint8_t>> inputs;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(fixtures / "dbase")) {
        auto extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (extension != ".DBF") continue;
        std::vector<std::uint8_t> memo;
        for (const char* memoExtension : {".DBT", ".dbt", ".FPT", ".fpt"}) {
            auto path = entry.path();
            path.replace_extension(memoExtension);
            if (std::filesystem::exists(path)) memo = readFile(path);
        }
        inputs.push_back(packDbase(readFile(entry.path()), memo));
    }
    return inputs;
}

}  // namespace errlog::fuzz

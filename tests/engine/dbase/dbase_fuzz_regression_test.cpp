// Inputs the dBASE fuzzer once found trouble with, and the fixtures it starts from, run
// through the fuzzer's own routine: only engine errors may come out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/fuzz_open_dbase.h"

namespace {

std::vector<std::uint8_t> readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(DbaseFuzzRegression, EarlierFindingsAndFixturesGiveOnlyEngineErrors) {
    std::vector<std::vector<std::uint8_t>> inputs =
        errlog::fuzz::dbaseFixtureInputs(ERRLOG_FIXTURES_DIR);
    EXPECT_GE(inputs.size(), 6u);
    const std::filesystem::path folder = ERRLOG_TEST_DATA_DIR "/fuzz-regressions/dbase";
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() != ".md")
            inputs.push_back(readFile(entry.path()));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE("input " + std::to_string(i + 1));
        EXPECT_NO_THROW(errlog::fuzz::fuzzOpenDbase(inputs[i]));
    }
}

// Inputs the fuzzer once found trouble with, and the fixtures it starts from, run through the
// fuzzer's own routine: only engine errors may come out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/fuzz_open_table.h"

namespace {

std::vector<std::uint8_t> readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(FuzzRegression, EarlierFindingsGiveOnlyEngineErrors) {
    const std::filesystem::path folder = ERRLOG_TEST_DATA_DIR "/fuzz-regressions";
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
        SCOPED_TRACE(entry.path().filename().string());
        const auto input = readFile(entry.path());
        EXPECT_NO_THROW(errlog::fuzz::fuzzOpenTable(input));
        ++inputs;
    }
    RecordProperty("inputs", inputs);
}

TEST(FuzzRegression, FixtureSeedsGiveOnlyEngineErrors) {
    const auto seeds = errlog::fuzz::fixtureInputs(ERRLOG_FIXTURES_DIR);
    EXPECT_GT(seeds.size(), 20u);
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        SCOPED_TRACE("seed " + std::to_string(i + 1));
        EXPECT_NO_THROW(errlog::fuzz::fuzzOpenTable(seeds[i]));
    }
}

TEST(FuzzRegression, PackedPartsComeBackInTheirLetterCase) {
    const std::vector<errlog::fuzz::TablePart> parts = {
        {"DB", {1, 2, 3}}, {"mb", {}}, {"PX", {9}}, {"val", std::vector<std::uint8_t>(300, 7)}};
    const auto back = errlog::fuzz::unpackTable(errlog::fuzz::packTable(parts));
    ASSERT_EQ(back.size(), parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(back[i].extension, parts[i].extension);
        EXPECT_EQ(back[i].bytes, parts[i].bytes);
    }
    // A length running past the end is cut short rather than read beyond the input.
    const std::vector<std::uint8_t> cut = {0, 0xFF, 0xFF, 0, 0, 'a', 'b'};
    const auto shortened = errlog::fuzz::unpackTable(cut);
    ASSERT_EQ(shortened.size(), 1u);
    EXPECT_EQ(shortened[0].bytes, (std::vector<std::uint8_t>{'a', 'b'}));
}

// The text fuzzer's seeds and the inputs it once found trouble with, run through its own
// routine: only engine errors may come out, and rows written again read back.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/fuzz_text_table.h"
#include "text_testing.h"

namespace {

TEST(TextFuzzRegression, SeedsAndEarlierFindingsGiveOnlyEngineErrors) {
    int inputs = 0;
    for (const char* folder : {"/text-fuzz-seeds", "/fuzz-regressions/text"}) {
        for (const auto& entry :
             std::filesystem::directory_iterator(ERRLOG_TEST_DATA_DIR + std::string(folder))) {
            if (!entry.is_regular_file() || entry.path().filename().string().starts_with("."))
                continue;
            SCOPED_TRACE(entry.path().string());
            const auto input = errlog::engine::text::texttest::readFile(entry.path());
            EXPECT_NO_THROW(errlog::fuzz::fuzzTextTable(
                std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size())));
            ++inputs;
        }
    }
    EXPECT_GE(inputs, 3);
}

}  // namespace

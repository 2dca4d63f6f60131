#include "cli/read_ahead.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace errlog::cli;
using errlog::engine::Row;

namespace {

constexpr int kRows = 2000;  // many batches, and a last one not full

// Reads rows "0" .. "kRows-1", each with a long text so that handed-over buffers matter.
void readNumbered(ReadAhead& handOver, int failAt = -1) {
    Row row;
    for (int i = 0; i < kRows && !handOver.stopped(); ++i) {
        if (i == failAt) throw std::runtime_error("cannot read row " + std::to_string(i));
        row.assign({std::to_string(i), std::string(100 + i % 50, 'x')});
        handOver.push(row);
    }
}

}  // namespace

TEST(ReadAhead, EveryRowArrivesOnceInOrderOnEitherThread) {
    for (const bool ownThread : {true, false}) {
        ReadAhead ahead([](ReadAhead& handOver) { readNumbered(handOver); }, ownThread);
        int next = 0;
        ahead.drain([&](Row& row) {
            ASSERT_EQ(row.size(), 2u);
            EXPECT_EQ(std::get<std::string>(row[0]), std::to_string(next));
            EXPECT_EQ(std::get<std::string>(row[1]).size(), 100u + next % 50);
            Row taken;
            std::swap(taken, row);  // a writer may keep the row's values
            ++next;
        });
        EXPECT_EQ(next, kRows) << "own thread " << ownThread;
    }
}

// What was read last before the failure may not be written: whoever drains stops at once.
TEST(ReadAhead, AReadingFailureReachesTheWriter) {
    for (const bool ownThread : {true, false}) {
        ReadAhead ahead([](ReadAhead& handOver) { readNumbered(handOver, 1500); }, ownThread);
        int written = 0;
        EXPECT_THROW(ahead.drain([&](Row&) { ++written; }), std::runtime_error);
        EXPECT_LE(written, 1500) << "own thread " << ownThread;
    }
}

// A writer that fails must not leave the reading thread waiting for room forever, nor let it
// read on to the end.
TEST(ReadAhead, AWriterThatGivesUpStopsTheReader) {
    int read = 0;
    {
        ReadAhead ahead(
            [&](ReadAhead& handOver) {
                Row row;
                for (; read < kRows && !handOver.stopped(); ++read) {
                    row.assign({std::to_string(read)});
                    handOver.push(row);
                }
            },
            true);
        EXPECT_THROW(ahead.drain([](Row&) { throw std::runtime_error("disk full"); }),
                     std::runtime_error);
    }
    EXPECT_LT(read, kRows);
}

// Where new BLOBs go in an existing .MB: the header's hint only after checking the block it
// names, free runs never taken twice, a cost that does not grow with the file, and a batch
// that is dropped leaving the file as it was.

#include <gtest/gtest.h>

#include <cstring>

#include "engine/engine_error.h"
#include "engine/paradox/blob_file.h"
#include "engine/paradox/paradox_testing.h"
#include "engine/paradox/side_file_testing.h"

namespace errlog::engine::paradox {
namespace {

using sidetest::le32;
using sidetest::readAll;
using sidetest::ScratchDir;
using sidetest::writeAll;

constexpr std::uint32_t kKey123 = 0x0A25E09A;

Bytes pattern(std::size_t size, unsigned seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>((i * 13 + seed * 29 + i / 97) & 0xFF);
    return b;
}

std::unique_ptr<BlobFile> openWritable(const std::filesystem::path& path, std::uint32_t key = 0) {
    return std::make_unique<BlobFile>(osFileSystem().open(path, FileAccess::ReadWrite), key);
}

std::uint64_t blockOf(const BlobTail& tail) {
    return tail.offsetAndIndex & ~0xFFu;
}

void setHint(const std::filesystem::path& path, std::uint32_t value, std::uint32_t freeChunks) {
    Bytes b = readAll(path);
    for (int i = 0; i < 4; ++i) {
        b[0x38 + i] = static_cast<std::uint8_t>(value >> (8 * i));
        b[0x3C + i] = static_cast<std::uint8_t>(freeChunks >> (8 * i));
    }
    writeAll(path, b);
}

// A value of 10,000 bytes whose second block, as stored, starts like an empty sub-allocated
// block: type 3, length 1, no slot in use.
Bytes lookalikeOfAnEmptySubBlock() {
    Bytes v = pattern(10000, 7);
    const std::size_t at = 4096 - 9;  // the single block's head is 9 bytes
    std::fill(v.begin() + at, v.begin() + at + 400, 0);
    v[at] = 3;
    v[at + 1] = 1;
    return v;
}

struct Stored {
    BlobTail tail;
    Bytes value;
};

void expectAllReadBack(const std::filesystem::path& path, const std::vector<Stored>& stored,
                       std::uint32_t key = 0) {
    BlobFile mb(osFileSystem().open(path, FileAccess::Read), key);
    for (const auto& s : stored)
        EXPECT_EQ(sidetest::blobValue(mb, s.tail), s.value) << s.tail.offsetAndIndex;
}

// The hint names a block that other programs chose; a block that is not a sub-allocated one
// with room, or not in the file, is passed over for the end of the file.
TEST(BlobPlacementTest, HintIsCheckedBeforeUse) {
    ScratchDir dir;
    const auto base = dir / "BASE.MB";
    BlobFile::create(osFileSystem(), base, 0);
    std::vector<Stored> stored;
    {
        auto mb = openWritable(base);
        const auto keep = [&](Bytes value) {
            stored.push_back({mb->write(value), std::move(value)});
            return stored.back().tail;
        };
        // 0x1000: a sub-allocated block whose 64 slots are all taken.
        for (unsigned i = 0; i < 64; ++i) keep(pattern(20, i));
        EXPECT_EQ(blockOf(stored.back().tail), 0x1000u);
        // Zeros inside these two blocks read like slot tables with every slot free: only
        // their block type tells.
        EXPECT_EQ(blockOf(keep(Bytes(10000, 0))), 0x2000u);  // three blocks
        const BlobTail freed = mb->write(Bytes(3000, 0));
        EXPECT_EQ(blockOf(freed), 0x5000u);
        EXPECT_EQ(blockOf(keep(pattern(100, 3))), 0x6000u);  // a sub-allocated block with room
        EXPECT_EQ(blockOf(keep(pattern(3000, 4))), 0x7000u);
        mb->sync();
        mb->release(freed);
    }
    ASSERT_EQ(std::filesystem::file_size(base), 0x8000u);

    struct Case {
        const char* name;
        std::uint32_t hint;
        std::uint64_t expected;  // where the next small BLOB goes
        std::function<void(Bytes&)> damage;
    };
    const Case cases[] = {
        {"no hint", 0, 0x8000, {}},
        {"a sub-allocated block with room", 0x6002, 0x6000, {}},
        {"a block with every slot taken", 0x1002, 0x8000, {}},
        {"a single-BLOB block", 0x2002, 0x8000, {}},
        {"inside a single-BLOB block", 0x3002, 0x8000, {}},
        {"a free block", 0x5002, 0x8000, {}},
        {"past the end", 0x9002, 0x8000, {}},
        {"not on a block boundary", 0x6802, 0x8000, {}},
        {"the header", 0x0002, 0x8000, {}},
        {"a block whose slots overlap", 0x6002, 0x8000,
         [](Bytes& b) {
             // Slot 62 claims the chunks slot 63 holds.
             std::copy_n(b.begin() + 0x6000 + 12 + 5 * 63, 5, b.begin() + 0x6000 + 12 + 5 * 62);
         }},
        {"a block that is full up to its last chunks", 0x6002, 0x8000,
         [](Bytes& b) {
             // Slot 62 takes every chunk after slot 63's, leaving no gap of 7 chunks.
             b[0x6000 + 12 + 5 * 62] = 0x15 + 7;
             b[0x6000 + 12 + 5 * 62 + 1] = 256 - (0x15 + 7);
             b[0x6000 + 12 + 5 * 62 + 4] = 16;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "T.MB";
        Bytes bytes = readAll(base);
        if (c.damage) c.damage(bytes);
        writeAll(path, bytes);
        // The count of free chunks in the hint is not trusted either.
        setHint(path, c.hint, 235);
        const Bytes value = pattern(100, 9);
        BlobTail tail;
        {
            auto mb = openWritable(path);
            tail = mb->write(value);
            mb->sync();
        }
        EXPECT_EQ(blockOf(tail), c.expected);
        const Bytes after = readAll(path);
        EXPECT_EQ(after.size(), std::max<std::uint64_t>(c.expected + 0x1000, 0x8000));
        // The hint now names the block that took the BLOB.
        EXPECT_EQ(le32(after, 0x38), c.expected | 0x02);
        std::vector<Stored> all = stored;
        all.push_back({tail, value});
        expectAllReadBack(path, all);
    }
}

// Blocks of a run freed in this session are not taken through a hint that names one of them,
// even when what lies there looks like a sub-allocated block with room.
TEST(BlobPlacementTest, HintIntoAKnownFreeRunIsPassedOver) {
    ScratchDir dir;
    const auto path = dir / "F.MB";
    BlobFile::create(osFileSystem(), path, 0);
    auto mb = openWritable(path);
    const BlobTail lookalike = mb->write(lookalikeOfAnEmptySubBlock());
    ASSERT_EQ(blockOf(lookalike), 0x1000u);
    const Stored after{mb->write(pattern(3000, 1)), pattern(3000, 1)};
    mb->sync();
    mb->release(lookalike);
    setHint(path, 0x2002, 235);

    // The run's first block becomes a new sub-allocated block, and the rest of the run a
    // BLOB that needs two blocks: nothing is placed twice.
    const Stored small{mb->write(pattern(100, 2)), pattern(100, 2)};
    EXPECT_EQ(blockOf(small.tail), 0x1000u);
    const Stored large{mb->write(pattern(5000, 3)), pattern(5000, 3)};
    EXPECT_EQ(blockOf(large.tail), 0x2000u);
    mb->sync();
    expectAllReadBack(path, {after, small, large});
}

// A hint past the end of the file does not name a block this writer is adding there, whether
// that block is still in memory or already written out with more new blocks after it.
TEST(BlobPlacementTest, HintPastTheEndIsNotTakenForNewBlocks) {
    for (const unsigned after : {0u, 70u}) {
        SCOPED_TRACE(after);
        ScratchDir dir;
        const auto path = dir / "E.MB";
        BlobFile::create(osFileSystem(), path, 0);
        {
            auto mb = openWritable(path);
            EXPECT_EQ(blockOf(mb->write(pattern(100, 1))), 0x1000u);
            mb->sync();
        }
        setHint(path, 0x3002, 235);
        auto mb = openWritable(path);
        std::vector<Stored> stored = {
            {mb->write(lookalikeOfAnEmptySubBlock()), lookalikeOfAnEmptySubBlock()}};
        ASSERT_EQ(blockOf(stored[0].tail), 0x2000u);
        for (unsigned i = 0; i < after; ++i)
            stored.push_back({mb->write(pattern(3000, i)), pattern(3000, i)});
        stored.push_back({mb->write(pattern(100, 2)), pattern(100, 2)});
        EXPECT_EQ(blockOf(stored.back().tail), 0x1000u);
        mb->sync();
        expectAllReadBack(path, stored);
    }
}

// Joining a freed block with the free run after it must not leave that run's old head to
// be found again: a later walk would hand out space inside a BLOB written over the joined run.
TEST(BlobPlacementTest, WalkNeverTakesBlocksInsideAJoinedRun) {
    ScratchDir dir;
    const auto path = dir / "W.MB";
    BlobFile::create(osFileSystem(), path, 0);
    std::vector<Stored> singles;
    {
        auto mb = openWritable(path);
        for (unsigned i = 0; i < 10; ++i) singles.push_back({mb->write(pattern(3000, i)), {}});
        mb->sync();
        mb->release(singles[8].tail);  // block 9 becomes a free run of one block
    }
    for (unsigned i = 0; i < 10; ++i) singles[i].value = pattern(3000, i);
    ASSERT_EQ(blockOf(singles[8].tail), 0x9000u);

    auto mb = openWritable(path);
    // Nothing is known yet: one step of the walk reads blocks 1 to 8 and stops before 9.
    std::vector<Stored> live = {{mb->write(pattern(10000, 20)), pattern(10000, 20)}};
    // Enough new blocks at the end for the walk to take its next step: BLOBs that each need
    // a sub-allocated block of their own, which take no walk.
    for (unsigned i = 0; i < 64; ++i)
        live.push_back({mb->write(pattern(2048, 30 + i)), pattern(2048, 30 + i)});
    // Block 8 is freed and joins the run at 9.
    mb->release(singles[7].tail);
    // Two blocks take the joined run; as stored, the second starts like a free block.
    Bytes crafted = pattern(8000, 21);
    crafted[4087] = 4;
    crafted[4088] = 1;
    crafted[4089] = 0;
    const Stored joined{mb->write(crafted), crafted};
    EXPECT_EQ(blockOf(joined.tail), 0x8000u);
    // The walk goes on after the joined run, not at its second block.
    const Stored next{mb->write(pattern(3000, 22)), pattern(3000, 22)};
    EXPECT_NE(blockOf(next.tail), 0x9000u);
    mb->sync();

    live.push_back(joined);
    live.push_back(next);
    for (unsigned i = 0; i < 10; ++i)
        if (i != 7 && i != 8) live.push_back(singles[i]);
    expectAllReadBack(path, live);
}

// Placing a BLOB reads a bounded amount of the file, the same for a file of 200 blocks as
// for one of 2,000: neither the hint, nor the free runs, nor the end of the file needs a walk
// of the whole file.
TEST(BlobPlacementTest, PlacingReadsTheSameForSmallAndLargeFiles) {
    std::vector<std::uint64_t> reads;
    for (const unsigned blocks : {200u, 2000u}) {
        SCOPED_TRACE(blocks);
        ScratchDir dir;
        const auto path = dir / "L.MB";
        BlobFile::create(osFileSystem(), path, 0);
        {
            auto mb = openWritable(path);
            for (unsigned i = 0; i < blocks; ++i) mb->write(pattern(3000, i));
            mb->write(pattern(100, 1));  // the hint names the last block
            mb->sync();
        }
        tabletest::CountingFileSystem counting;
        BlobFile mb(counting.open(path, FileAccess::ReadWrite), 0);
        const BlobTail small = mb.write(pattern(200, 2));
        const BlobTail large = mb.write(pattern(5000, 3));
        mb.sync();
        EXPECT_EQ(blockOf(small), (blocks + 1) * 0x1000u);
        EXPECT_EQ(blockOf(large), (blocks + 2) * 0x1000u);
        EXPECT_LE(counting.bytesRead, 64u * 1024);
        reads.push_back(counting.bytesRead);
    }
    EXPECT_EQ(reads[0], reads[1]);
}

class BlobDiscard : public ::testing::TestWithParam<std::uint32_t> {};

// A batch dropped part-way leaves the file byte for byte as it was, even after its new blocks
// had to be written out, and the file takes BLOBs as before afterwards.
TEST_P(BlobDiscard, LeavesTheFileAsItWas) {
    const std::uint32_t key = GetParam();
    ScratchDir dir;
    const auto path = dir / "D.MB";
    BlobFile::create(osFileSystem(), path, key);
    std::vector<Stored> stored;
    auto mb = openWritable(path, key);
    for (unsigned i = 0; i < 3; ++i) stored.push_back({mb->write(pattern(300, i)), {}});
    stored.push_back({mb->write(pattern(6000, 3)), {}});
    const BlobTail freed = mb->write(pattern(9000, 4));
    mb->sync();
    mb->release(freed);
    for (unsigned i = 0; i < 3; ++i) stored[i].value = pattern(300, i);
    stored[3].value = pattern(6000, 3);
    const Bytes before = readAll(path);

    // Slots in the block that has room, the freed run, and more new blocks than are kept in
    // memory at once.
    mb->write(pattern(100, 5));
    mb->write(pattern(9000, 6));
    for (unsigned i = 0; i < 100; ++i) mb->write(pattern(3000 + i, 7));
    EXPECT_GT(std::filesystem::file_size(path), before.size());
    mb->discard();
    EXPECT_EQ(readAll(path), before);

    // The same space is used again, as if the dropped batch had never been.
    const Stored small{mb->write(pattern(100, 8)), pattern(100, 8)};
    const Stored reused{mb->write(pattern(9000, 9)), pattern(9000, 9)};
    EXPECT_EQ(blockOf(small.tail), blockOf(stored[0].tail));
    EXPECT_EQ(blockOf(reused.tail), blockOf(freed));
    mb->sync();
    EXPECT_EQ(std::filesystem::file_size(path), before.size());
    stored.push_back(small);
    stored.push_back(reused);
    expectAllReadBack(path, stored, key);
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, BlobDiscard, ::testing::Values(0u, kKey123));

}  // namespace
}  // namespace errlog::engine::paradox

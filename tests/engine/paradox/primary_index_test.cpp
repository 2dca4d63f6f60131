#include "engine/paradox/primary_index.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>

#include "engine/engine_error.h"
#include "engine/paradox/side_file_testing.h"
#include "engine/support/fault_file_system.h"

namespace errlog::engine::paradox {
namespace {

using sidetest::fixture;
using sidetest::le16;
using sidetest::le32;
using sidetest::readAll;
using sidetest::ScratchDir;
using sidetest::writeAll;

KeyLayout layoutOf(std::vector<std::pair<std::uint8_t, std::uint8_t>> descriptors, int keyWidth,
                   int version) {
    KeyLayout l;
    l.descriptors = std::move(descriptors);
    l.keyWidth = keyWidth;
    l.fileVersion = version;
    return l;
}

const KeyLayout kAreaCode = layoutOf({{0x01, 3}}, 3, 9);
const KeyLayout kZipCodes = layoutOf({{0x01, 5}}, 5, 9);
const KeyLayout kAutoInc = layoutOf({{0x16, 4}}, 4, 11);

std::vector<IndexLeaf> readIndex(const std::filesystem::path& path, const KeyLayout& layout) {
    auto file = osFileSystem().open(path, FileAccess::Read);
    return readPrimaryIndex(*file, layout);
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

template <typename F>
void expectCode(std::uint16_t expected, F&& f) {
    try {
        f();
        ADD_FAILURE() << "no error";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), expected) << e.what();
    }
}

void expectLeaves(const std::vector<IndexLeaf>& got, const std::vector<IndexLeaf>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].firstKey, want[i].firstKey) << i;
        EXPECT_EQ(got[i].block, want[i].block) << i;
        EXPECT_EQ(got[i].records, want[i].records) << i;
    }
}

TEST(PrimaryIndexTest, ReadsTheFixtures) {
    const Bytes one = {0x80, 0x00, 0x00, 0x01};
    const auto padded = [](const std::string& s) {
        Bytes b = text(s);
        b.resize(5, 0);
        return b;
    };
    struct Case {
        std::string px;
        KeyLayout layout;
        std::vector<IndexLeaf> leaves;
    };
    const Case cases[] = {
        {"engine/db/AREACODE.PX",
         kAreaCode,
         {{text("201"), 1, 36}, {text("402"), 2, 36}, {text("602"), 3, 36}, {text("805"), 4, 27}}},
        {"engine/db/AREACODES.PX",
         layoutOf({{0x01, 5}}, 5, 12),
         {{padded("201"), 1, 99},
          {padded("410"), 2, 99},
          {padded("636"), 3, 99},
          {padded("847"), 4, 73}}},
        {"engine/fields/long.px", kAutoInc, {{one, 1, 3}}},
        {"engine/fields/memo.px", kAutoInc, {{one, 1, 2}}},
        {"engine/joins/C.PX", layoutOf({{0x04, 4}}, 4, 11), {{one, 1, 3}}},
        {"engine/joins/multiple.PX", kAutoInc, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.px);
        expectLeaves(readIndex(fixture(c.px), c.layout), c.leaves);
    }
}

// Two levels; the index blocks are chained 1-3-2-4-5 with the root in block 3, so only a
// walk of the tree gets the leaves in key order.
TEST(PrimaryIndexTest, ReadsATwoLevelTreeInKeyOrder) {
    const auto leaves = readIndex(fixture("engine/areas/ZIPCODES.PX"), kZipCodes);
    ASSERT_EQ(leaves.size(), 686u);  // 690 entries less the root's 4
    unsigned total = 0;
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        EXPECT_EQ(leaves[i].block, i + 1);
        if (i > 0) {
            EXPECT_LT(leaves[i - 1].firstKey, leaves[i].firstKey);
        }
        total += leaves[i].records;
    }
    EXPECT_EQ(total, 43185u);
    EXPECT_EQ(leaves.front().firstKey, text("00401"));
    EXPECT_EQ(leaves.back().firstKey, text("99803"));
    EXPECT_EQ(leaves.back().records, 30);
}

TEST(PrimaryIndexTest, IndexOfOtherKeyFieldsIsRefused) {
    for (const KeyLayout& layout :
         {layoutOf({{0x01, 4}}, 4, 9), layoutOf({{0x01, 3}, {0x01, 3}}, 3, 9),
          layoutOf({{0x03, 3}}, 3, 9), layoutOf({{0x01, 3}}, 0, 9)}) {
        expectCode(code::CorruptIndex,
                   [&] { readIndex(fixture("engine/db/AREACODE.PX"), layout); });
    }
}

// An independent look at a written tree: every upper entry carries its child's first key and
// the sum of the child's counts, every block is in the one chain, and the header agrees.
void checkTree(const Bytes& b, std::size_t keyWidth, int expectedLevels) {
    const std::size_t rs = le16(b, 0), hs = le16(b, 2), bs = b[5] * std::size_t{1024};
    ASSERT_EQ(rs, keyWidth + 6);
    EXPECT_EQ(b[4], 1);
    const std::size_t blocks = le16(b, 0x0C);
    EXPECT_EQ(b[0x20], expectedLevels);
    const auto entries = [&](std::size_t n) {
        const std::size_t start = hs + (n - 1) * bs;
        return static_cast<std::size_t>(static_cast<std::int16_t>(le16(b, start + 4))) / rs + 1;
    };
    const auto number = [&](std::size_t at) {
        return static_cast<unsigned>(((b[at] ^ 0x80) << 8) | b[at + 1]);
    };
    const auto entry = [&](std::size_t n, std::size_t i) { return hs + (n - 1) * bs + 6 + i * rs; };
    std::function<unsigned(std::size_t, int)> walk = [&](std::size_t n, int level) -> unsigned {
        unsigned sum = 0;
        for (std::size_t i = 0; i < entries(n); ++i) {
            const std::size_t e = entry(n, i);
            const unsigned count = number(e + keyWidth + 2);
            EXPECT_EQ(number(e + keyWidth + 4), 0u);
            if (level > 1) {
                const std::size_t child = number(e + keyWidth);
                EXPECT_TRUE(std::equal(b.begin() + e, b.begin() + e + keyWidth,
                                       b.begin() + entry(child, 0)));
                EXPECT_EQ(walk(child, level - 1), count);
            }
            sum = std::min(0xFFFFu, sum + count);
        }
        return sum;
    };
    if (expectedLevels > 0) walk(le16(b, 0x1E), expectedLevels);
    std::size_t total = 0, seen = 0;
    for (std::size_t n = le16(b, 0x0E), prev = 0; n != 0;
         prev = n, n = le16(b, hs + (n - 1) * bs)) {
        ASSERT_LE(++seen, blocks);
        EXPECT_EQ(le16(b, hs + (n - 1) * bs + 2), prev);
        total += entries(n);
    }
    EXPECT_EQ(seen, blocks);
    EXPECT_EQ(le32(b, 6), total);
}

TEST(PrimaryIndexTest, WrittenIndexesReadBack) {
    struct Case {
        std::size_t leaves;
        int keyWidth;
        int levels;
    };
    const Case cases[] = {
        {0, 4, 0}, {1, 4, 1}, {100, 4, 1}, {100000, 4, 2}, {100000, 100, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.leaves) + " leaves, key " + std::to_string(c.keyWidth));
        const KeyLayout layout =
            layoutOf({{0x01, static_cast<std::uint8_t>(c.keyWidth)}}, c.keyWidth, 12);
        std::vector<IndexLeaf> leaves(c.leaves);
        for (std::size_t i = 0; i < c.leaves; ++i) {
            // Ascending keys: the number big-endian at the end of a field of 'a's.
            leaves[i].firstKey.assign(static_cast<std::size_t>(c.keyWidth), 'a');
            for (std::size_t d = 0; d < 4; ++d)
                leaves[i].firstKey[leaves[i].firstKey.size() - 1 - d] =
                    static_cast<std::uint8_t>(i >> (8 * d));
            leaves[i].block = static_cast<std::uint16_t>(i % 65535 + 1);
            leaves[i].records = static_cast<std::uint16_t>(i % 40 + 1);
        }
        ScratchDir dir;
        const auto path = dir / "T.PX";
        writePrimaryIndex(osFileSystem(), path, layout, leaves);
        expectLeaves(readIndex(path, layout), leaves);
        const Bytes raw = readAll(path);
        checkTree(raw, static_cast<std::size_t>(c.keyWidth), c.levels);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw.data() + 0x58 + 2 + 4)), "T.PX");
        EXPECT_EQ(le16(raw, 0x51), 0x58 + 2 + 4 + 261);
        EXPECT_FALSE(std::filesystem::exists(dir / "T.PX.tmp"));
    }
}

// Local changes of the leaves are written into the blocks they touch; the tree stays sound,
// the rest of the file is left alone and an uncommitted patch rolls back whole.
TEST(PrimaryIndexTest, LocalChangesArePatchedInPlace) {
    const KeyLayout layout = layoutOf({{0x03, 4}}, 4, 12);
    auto key = [](std::uint32_t n) {
        return Bytes{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                     static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    };
    auto valueOf = [](const Bytes& k) {
        return static_cast<std::uint32_t>(k[0] << 24 | k[1] << 16 | k[2] << 8 | k[3]);
    };
    std::vector<IndexLeaf> leaves;
    for (std::uint32_t i = 0; i < 600; ++i)
        leaves.push_back({key(i * 100), static_cast<std::uint16_t>(i + 1), 30});
    ScratchDir dir;
    const auto path = dir / "P.PX";
    IndexTree tree = writePrimaryIndex(osFileSystem(), path, layout, leaves);
    checkTree(readAll(path), 4, 2);
    std::mt19937 rng(7);
    std::uint16_t nextBlock = 3000;
    int patched = 0;
    for (int step = 0; step < 90; ++step) {
        SCOPED_TRACE(step);
        auto want = leaves;
        const std::size_t at = rng() % want.size();
        switch (step % 3) {
            case 0:  // a block split: it keeps half, a new one follows
                want[at].records = 15;
                want.insert(want.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                            {key(valueOf(want[at].firstKey) + 1), nextBlock++, 15});
                break;
            case 1:  // a block emptied and left the chain
                if (want.size() > 1) want.erase(want.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            default:  // a first row changed
                want[at].records = static_cast<std::uint16_t>(rng() % 40 + 1);
                break;
        }
        const Bytes before = readAll(path);
        RollbackJournal journal(osFileSystem(), dir / "P.JNL");
        IndexTree copy = tree;
        const bool inPlace = patchPrimaryIndex(osFileSystem(), path, copy, want, journal);
        if (!inPlace) {
            EXPECT_EQ(readAll(path), before);
            tree = writePrimaryIndex(osFileSystem(), path, layout, want);
        } else {
            ++patched;
            const Bytes after = readAll(path);
            ASSERT_EQ(after.size(), before.size());
            std::size_t changedBlocks = 0;
            for (std::size_t b = tree.headerSize; b < after.size(); b += tree.blockSize)
                changedBlocks +=
                    !std::equal(before.begin() + static_cast<std::ptrdiff_t>(b),
                                before.begin() + static_cast<std::ptrdiff_t>(b + tree.blockSize),
                                after.begin() + static_cast<std::ptrdiff_t>(b));
            EXPECT_LE(changedBlocks, 2u);  // the lowest block and the root
            if (step % 10 == 0) {
                // Not committed: the old index comes back.
                RollbackJournal::recover(osFileSystem(), dir / "P.JNL");
                EXPECT_EQ(readAll(path), before);
                continue;
            }
            journal.commit();
            tree = std::move(copy);
        }
        leaves = want;
        expectLeaves(readIndex(path, layout), leaves);
        checkTree(readAll(path), 4, 2);
    }
    EXPECT_GT(patched, 80);
    // A change in two lowest blocks at once is left to a whole rewrite.
    auto spread = leaves;
    spread.front().records = 1;
    spread.back().records = 1;
    const Bytes before = readAll(path);
    RollbackJournal journal(osFileSystem(), dir / "P.JNL");
    EXPECT_FALSE(patchPrimaryIndex(osFileSystem(), path, tree, spread, journal));
    EXPECT_EQ(readAll(path), before);
    expectLeaves(tree.leaves(), leaves);
}

// Rewriting an engine index gives the same entries and keeps the header bytes whose meaning
// is unknown.
TEST(PrimaryIndexTest, RewrittenFixtureMatchesTheEngineEntries) {
    ScratchDir dir;
    const auto path = dir / "AREACODE.PX";
    const Bytes engine = readAll(fixture("engine/db/AREACODE.PX"));
    writeAll(path, engine);
    const auto leaves = readIndex(path, kAreaCode);
    writePrimaryIndex(osFileSystem(), path, kAreaCode, leaves);
    const Bytes ours = readAll(path);
    for (std::size_t at : {0x00, 0x01, 0x04, 0x06, 0x0C, 0x0E, 0x10, 0x12, 0x1E, 0x20, 0x21, 0x29,
                           0x2C, 0x39, 0x49, 0x51, 0x58, 0x59})
        EXPECT_EQ(ours[at], engine[at]) << std::hex << at;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ours.data() + 0x5E)), "AREACODE.PX");
    const std::size_t entries = 6 + 4 * 9;
    const std::size_t ourBlock = le16(ours, 2), engineBlock = le16(engine, 2);
    EXPECT_TRUE(std::equal(ours.begin() + static_cast<long>(ourBlock),
                           ours.begin() + static_cast<long>(ourBlock + entries),
                           engine.begin() + static_cast<long>(engineBlock)));
}

TEST(PrimaryIndexTest, BadLeavesAreRefused) {
    ScratchDir dir;
    std::vector<IndexLeaf> shortKey = {{text("20"), 1, 1}};
    expectCode(code::InvalidParameter,
               [&] { writePrimaryIndex(osFileSystem(), dir / "X.PX", kAreaCode, shortKey); });
    expectCode(code::InvalidParameter,
               [&] { writePrimaryIndex(osFileSystem(), dir / "X.PX", layoutOf({}, 3, 12), {}); });
    EXPECT_FALSE(std::filesystem::exists(dir / "X.PX"));
}

// A write that fails at any step leaves the old index whole: it is either still the old one
// or already the complete new one.
TEST(PrimaryIndexTest, FailedWriteLeavesAWholeIndex) {
    const auto old = readIndex(fixture("engine/db/AREACODE.PX"), kAreaCode);
    std::vector<IndexLeaf> fresh;
    for (int i = 0; i < 500; ++i) {
        const std::string key = std::to_string(100 + i);
        fresh.push_back({text(key), static_cast<std::uint16_t>(i + 1), 10});
    }
    for (std::uint64_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        ScratchDir dir;
        const auto path = dir / "AREACODE.PX";
        writeAll(path, readAll(fixture("engine/db/AREACODE.PX")));
        errlog::testing::FaultFileSystem fs;
        fs.failAt(n);
        bool failed = false;
        try {
            writePrimaryIndex(fs, path, kAreaCode, fresh);
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), code::WriteFailed);
            failed = true;
        }
        fs.powerLoss();
        const auto now = readIndex(path, kAreaCode);
        if (now.size() == old.size()) {
            expectLeaves(now, old);
        } else {
            expectLeaves(now, fresh);
        }
        if (!failed) break;
        ASSERT_LT(n, 100u);
    }
}

TEST(PrimaryIndexTest, DamagedIndexesAreRefused) {
    const Bytes zip = readAll(fixture("engine/areas/ZIPCODES.PX"));
    ScratchDir dir;
    const auto path = dir / "D.PX";
    const auto set16 = [](Bytes& b, std::size_t at, unsigned v) {
        b[at] = static_cast<std::uint8_t>(v);
        b[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    // Root (block 3) entries point at blocks 1, 2, 4, 5; its first entry's child is at
    // 0x800 + 2 * 0x800 + 6 + 5.
    const std::size_t rootChild = 0x800 + 2 * 0x800 + 6 + 5;
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    const Case cases[] = {
        {"not an index", [](Bytes& b) { b[4] = 0; }},
        {"record size", [&](Bytes& b) { set16(b, 0, 12); }},
        {"block size zero", [](Bytes& b) { b[5] = 0; }},
        {"block size too large", [](Bytes& b) { b[5] = 40; }},
        {"header larger than the file", [&](Bytes& b) { set16(b, 2, 0xF000); }},
        {"header smaller than the fixed part", [&](Bytes& b) { set16(b, 2, 0x20); }},
        {"root zero", [&](Bytes& b) { set16(b, 0x1E, 0); }},
        {"root past the last block", [&](Bytes& b) { set16(b, 0x1E, 6); }},
        {"no levels but entries", [](Bytes& b) { b[0x20] = 0; }},
        {"too many levels", [](Bytes& b) { b[0x20] = 3; }},
        {"absurd level count", [](Bytes& b) { b[0x20] = 200; }},
        {"more blocks than the file holds", [&](Bytes& b) { set16(b, 0x0C, 200); }},
        {"root points at itself", [&](Bytes& b) { b[rootChild + 1] = 3; }},
        {"two entries share a child", [&](Bytes& b) { b[rootChild + 11 + 1] = b[rootChild + 1]; }},
        {"child out of range", [&](Bytes& b) { b[rootChild] = 0x90; }},
        {"entry size not a multiple of the record", [&](Bytes& b) { set16(b, 0x1804, 34); }},
        {"more entries than a block holds", [&](Bytes& b) { set16(b, 0x1004, 0x7FF0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = zip;
        c.damage(bytes);
        writeAll(path, bytes);
        expectCode(code::CorruptIndex, [&] { readIndex(path, kZipCodes); });
    }

    // Cut anywhere before the end of the last entry.
    const std::size_t usedEnd = 0x800 + 4 * 0x800 + 6 + 134 * 11;
    for (std::size_t n = 0; n < usedEnd; n += 37) {
        SCOPED_TRACE(n);
        writeAll(path, Bytes(zip.begin(), zip.begin() + static_cast<long>(n)));
        expectCode(code::CorruptIndex, [&] { readIndex(path, kZipCodes); });
    }

    // Random damage to the header and the block headers: read or refused, and never a loop.
    std::mt19937 rng(99);
    for (int round = 0; round < 500; ++round) {
        Bytes bytes = zip;
        for (int i = 0; i < 3; ++i) {
            const std::size_t block = rng() % 6;
            const std::size_t at = block == 0 ? rng() % 0x60 : 0x800 * block + rng() % 16;
            bytes[at] = static_cast<std::uint8_t>(rng());
        }
        writeAll(path, bytes);
        try {
            EXPECT_LE(readIndex(path, kZipCodes).size(), 5u * (2048 / 11));
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), code::CorruptIndex);
        }
    }
}

}  // namespace
}  // namespace errlog::engine::paradox

#include "engine/paradox/blob_file.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/engine_error.h"
#include "engine/paradox/cipher.h"
#include "engine/paradox/side_file_testing.h"

namespace errlog::engine::paradox {
namespace {

using sidetest::BlobCell;
using sidetest::blobCells;
using sidetest::blobValue;
using sidetest::fixture;
using sidetest::le16;
using sidetest::le32;
using sidetest::readAll;
using sidetest::repeated;
using sidetest::ScratchDir;
using sidetest::writeAll;

constexpr std::uint32_t kKey123 = 0x0A25E09A;

std::unique_ptr<BlobFile> openBlob(const std::filesystem::path& path, std::uint32_t key = 0,
                                   FileAccess access = FileAccess::Read) {
    return std::make_unique<BlobFile>(osFileSystem().open(path, access), key);
}

Bytes pattern(std::size_t size, unsigned seed) {
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>((i * 31 + seed * 7 + i / 251) & 0xFF);
    return b;
}

template <typename F>
void expectCorrupt(F&& f) {
    try {
        f();
        ADD_FAILURE() << "no error";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.code(), code::CorruptBlobFile) << e.what();
        ASSERT_FALSE(e.entries().empty());
        EXPECT_EQ(e.entries()[0].code, code::ContextFile);
    }
}

// Every way a value of a BLOB field is stored in the files written by other programs.
TEST(BlobFileTest, ReadsEveryStorageCaseOfTheFixtures) {
    struct Case {
        std::string db, mb;
        int field;
        std::size_t row;
        std::uint32_t length;
        std::uint32_t index;  // 0xFF single block, else slot; 0x100 = not in the .MB
        std::function<void(const Bytes& value, const Bytes& leader)> check;
    };
    const auto leaderIsPrefix = [](const Bytes& v, const Bytes& leader) {
        ASSERT_LE(leader.size(), v.size());
        EXPECT_TRUE(std::equal(leader.begin(), leader.end(), v.begin()));
    };
    const Case cases[] = {
        {"pxlib/ERRLOG.DB", "pxlib/ERRLOG.MB", 11, 0, 0, 0x100, {}},
        {"pxlib/ERRLOG.DB", "pxlib/ERRLOG.MB", 11, 1, 15, 0x100, {}},
        {"pxlib/ERRLOG.DB", "pxlib/ERRLOG.MB", 11, 2, 300, 0x3F,
         [](const Bytes& v, const Bytes&) {
             EXPECT_EQ(v, repeated("Caption=Shrani\r\nEnabled=True\r\n", 10));
         }},
        {"pxlib/ERRLOG.DB", "pxlib/ERRLOG.MB", 11, 3, 5000, 0xFF,
         [](const Bytes& v, const Bytes&) {
             EXPECT_EQ(v, repeated("Items.Strings=(vrstica)\r\n", 200));
         }},
        {"pxlib/ERRLOG.DB", "pxlib/ERRLOG.MB", 11, 4, 2048, 0x3E,
         [](const Bytes& v, const Bytes&) { EXPECT_EQ(v, Bytes(2048, 'X')); }},
        {"engine/fields/memo.db", "engine/fields/memo.mb", 1, 0, 555, 0x3F,
         [&](const Bytes& v, const Bytes& leader) {
             leaderIsPrefix(v, leader);
             EXPECT_EQ(std::count(v.begin(), v.end(), '\n'), 5);
         }},
        {"engine/fields/memo.db", "engine/fields/memo.mb", 1, 1, 12, 0x100, {}},
        {"engine/fields/fmemo.db", "engine/fields/fmemo.mb", 1, 0, 169, 0x3F, {}},
        {"engine/fields/fmemo.db", "engine/fields/fmemo.mb", 1, 1, 726, 0x3E, {}},
        {"engine/fields/graphic240.db", "engine/fields/graphic240.mb", 1, 0, 20086, 0xFF,
         [](const Bytes& v, const Bytes& leader) {
             // The graphic prefix (marker, payload length) and a BMP whose own size agrees.
             EXPECT_EQ(le32(v, 0), 0x01000001u);
             EXPECT_EQ(le32(v, 4), 20078u);
             EXPECT_EQ(v[8], 'B');
             EXPECT_EQ(v[9], 'M');
             EXPECT_EQ(le32(v, 10), 20078u);
             // The leader holds the image itself, without the prefix.
             EXPECT_TRUE(std::equal(leader.begin(), leader.end(), v.begin() + 8));
         }},
        {"pxlib/TYPES.DB", "pxlib/TYPES.MB", 11, 0, 10, 0x3F,
         [](const Bytes& v, const Bytes&) { EXPECT_EQ(v, repeated("short memo", 1)); }},
        {"pxlib/TYPES.DB", "pxlib/TYPES.MB", 12, 1, 40, 0x3E,
         [](const Bytes& v, const Bytes&) {
             for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i], i);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.db + " row " + std::to_string(c.row));
        const auto cells = blobCells(fixture(c.db), c.field);
        ASSERT_LT(c.row, cells.size());
        const BlobCell& cell = cells[c.row];
        EXPECT_EQ(cell.tail.length, c.length);
        auto mb = openBlob(fixture(c.mb));
        if (c.index == 0x100) {
            EXPECT_EQ(cell.tail.offsetAndIndex, 0u);
            continue;
        }
        EXPECT_EQ(cell.tail.offsetAndIndex & 0xFF, c.index);
        const Bytes value = blobValue(*mb, cell.tail);
        ASSERT_EQ(value.size(), c.length);
        if (c.check) c.check(value, cell.leader);
    }
}

TEST(BlobFileTest, TailRoundTripsThroughItsTenBytes) {
    const std::uint8_t raw[10] = {0x3f, 0x10, 0x00, 0x00, 0x2b, 0x02, 0x00, 0x00, 0x01, 0x00};
    const BlobTail t = BlobTail::decode(std::span<const std::uint8_t, 10>(raw));
    EXPECT_EQ(t.offsetAndIndex, 0x103Fu);
    EXPECT_EQ(t.length, 555u);
    EXPECT_EQ(t.modification, 1);
    std::uint8_t out[10] = {};
    t.encode(std::span<std::uint8_t, 10>(out));
    EXPECT_TRUE(std::equal(out, out + 10, raw));
}

TEST(BlobFileTest, ModificationNumberMismatchIsTolerated) {
    auto cells = blobCells(fixture("engine/fields/memo.db"), 1);
    BlobTail tail = cells[0].tail;
    tail.modification = 7;
    EXPECT_EQ(openBlob(fixture("engine/fields/memo.mb"))->read(tail).size(), 555u);
}

// A new file holding one BLOB looks like the one the original engine wrote for it.
TEST(BlobFileTest, NewFileMatchesTheEngineLayout) {
    ScratchDir dir;
    const auto path = dir / "memo.mb";
    BlobFile::create(osFileSystem(), path, 0);
    const Bytes engine = readAll(fixture("engine/fields/memo.mb"));
    const Bytes fresh = readAll(path);
    ASSERT_EQ(fresh.size(), 4096u);
    EXPECT_TRUE(std::equal(fresh.begin(), fresh.begin() + 0x38, engine.begin()));

    const auto cells = blobCells(fixture("engine/fields/memo.db"), 1);
    const Bytes memo = blobValue(*openBlob(fixture("engine/fields/memo.mb")), cells[0].tail);
    {
        auto mb = openBlob(path, 0, FileAccess::ReadWrite);
        const BlobTail tail = mb->write(memo);
        EXPECT_EQ(tail.offsetAndIndex, cells[0].tail.offsetAndIndex);
        EXPECT_EQ(tail.length, 555u);
        mb->sync();
    }
    const Bytes written = readAll(path);
    ASSERT_EQ(written.size(), 8192u);
    // Free-space hint, block type, slot 63 (mod 1) and data area agree byte for byte.
    EXPECT_TRUE(std::equal(written.begin() + 0x38, written.begin() + 0x40, engine.begin() + 0x38));
    EXPECT_EQ(written[0x1000], 3);
    EXPECT_TRUE(
        std::equal(written.begin() + 0x1147, written.begin() + 0x114C, engine.begin() + 0x1147));
    EXPECT_TRUE(std::equal(written.begin() + 0x1150, written.end(), engine.begin() + 0x1150));
    EXPECT_EQ(le16(written, 3), 2);  // the header counter moved on
}

class BlobFileRoundTrip : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(BlobFileRoundTrip, WritesAndReadsManySizes) {
    const std::uint32_t key = GetParam();
    ScratchDir dir;
    const auto path = dir / "T.MB";
    BlobFile::create(osFileSystem(), path, key);
    const std::size_t sizes[] = {1, 16, 17, 2047, 2048, 2049, 5000, 100000, 300, 31, 2048, 4087};
    std::vector<BlobTail> tails;
    {
        auto mb = openBlob(path, key, FileAccess::ReadWrite);
        unsigned seed = 0;
        for (std::size_t size : sizes) {
            const BlobTail t = mb->write(pattern(size, seed++));
            EXPECT_EQ(t.length, size);
            EXPECT_EQ(t.offsetAndIndex & 0xFF, size > 2048 ? 0xFFu : t.offsetAndIndex & 0x3F);
            EXPECT_EQ(t.offsetAndIndex & 0xF00, 0u);
            if (!tails.empty()) {
                EXPECT_EQ(t.modification, tails.back().modification + 1);
            }
            tails.push_back(t);
            EXPECT_EQ(blobValue(*mb, t), pattern(size, seed - 1));
        }
        mb->sync();
    }
    const Bytes raw = readAll(path);
    EXPECT_EQ(raw.size() % 4096, 0u);
    if (key != 0) {
        // Nothing is in clear: not the header constants, not the data.
        EXPECT_NE(raw[5], 0x82);
        Bytes head(raw.begin(), raw.begin() + 256);
        decryptBlobChunks(head, key);
        EXPECT_EQ(head[5], 0x82);
        EXPECT_EQ(head[6], 0x73);
    }
    auto mb = openBlob(path, key);
    for (std::size_t i = 0; i < tails.size(); ++i)
        EXPECT_EQ(blobValue(*mb, tails[i]), pattern(sizes[i], static_cast<unsigned>(i)))
            << sizes[i];
    if (key != 0)
        expectCorrupt([&] { openBlob(path, 0); });
    else
        expectCorrupt([&] { openBlob(path, kKey123); });
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, BlobFileRoundTrip, ::testing::Values(0u, kKey123));

TEST(BlobFileTest, SmallBlobsShareBlocksUntilFull) {
    ScratchDir dir;
    const auto path = dir / "S.MB";
    BlobFile::create(osFileSystem(), path, 0);
    auto mb = openBlob(path, 0, FileAccess::ReadWrite);
    // 64 slots per block: the 65th BLOB of one chunk opens a second block.
    std::vector<BlobTail> tails;
    for (unsigned i = 0; i < 65; ++i) tails.push_back(mb->write(pattern(10, i)));
    EXPECT_EQ(tails.front().offsetAndIndex, 0x103Fu);
    EXPECT_EQ(tails[63].offsetAndIndex, 0x1000u);
    EXPECT_EQ(tails[64].offsetAndIndex, 0x203Fu);
    // Chunks run out before slots do: 235 free chunks hold eleven 320-byte BLOBs.
    std::vector<BlobTail> big;
    for (unsigned i = 0; i < 12; ++i) big.push_back(mb->write(pattern(320, i)));
    EXPECT_EQ(big[0].offsetAndIndex & ~0xFFu, 0x2000u);
    EXPECT_EQ(big[11].offsetAndIndex & ~0xFFu, 0x3000u);
    for (unsigned i = 0; i < 65; ++i) EXPECT_EQ(blobValue(*mb, tails[i]), pattern(10, i));
    for (unsigned i = 0; i < 12; ++i) EXPECT_EQ(blobValue(*mb, big[i]), pattern(320, i));
}

TEST(BlobFileTest, ReleasedSpaceIsReused) {
    for (const std::uint32_t key : {0u, kKey123}) {
        SCOPED_TRACE(key);
        ScratchDir dir;
        const auto path = dir / "R.MB";
        BlobFile::create(osFileSystem(), path, key);
        BlobTail small1, small2, large, keep;
        std::uint64_t sizeBefore = 0;
        {
            auto mb = openBlob(path, key, FileAccess::ReadWrite);
            small1 = mb->write(pattern(100, 1));
            small2 = mb->write(pattern(100, 2));
            large = mb->write(pattern(10000, 3));  // three blocks
            keep = mb->write(pattern(3000, 4));
            mb->release(small1);
            mb->release(large);
            expectCorrupt([&] { mb->read(small1); });
            expectCorrupt([&] { mb->read(large); });
            sizeBefore = std::filesystem::file_size(path);
            // The freed slot and chunks come back first.
            const BlobTail again = mb->write(pattern(90, 5));
            EXPECT_EQ(again.offsetAndIndex, small1.offsetAndIndex);
            // A two-block BLOB takes the start of the freed three-block run.
            const BlobTail two = mb->write(pattern(5000, 6));
            EXPECT_EQ(two.offsetAndIndex, large.offsetAndIndex);
            EXPECT_EQ(blobValue(*mb, two), pattern(5000, 6));
            EXPECT_EQ(blobValue(*mb, again), pattern(90, 5));
            mb->sync();
        }
        // A fresh open finds the rest of the run on disk and uses it too.
        auto mb = openBlob(path, key, FileAccess::ReadWrite);
        const BlobTail one = mb->write(pattern(3000, 7));
        EXPECT_EQ(one.offsetAndIndex, large.offsetAndIndex + 0x2000u);
        EXPECT_EQ(std::filesystem::file_size(path), sizeBefore);
        EXPECT_EQ(blobValue(*mb, small2), pattern(100, 2));
        EXPECT_EQ(blobValue(*mb, keep), pattern(3000, 4));
        EXPECT_EQ(blobValue(*mb, one), pattern(3000, 7));
    }
}

TEST(BlobFileTest, NeighbouringFreeRunsJoin) {
    ScratchDir dir;
    const auto path = dir / "J.MB";
    BlobFile::create(osFileSystem(), path, 0);
    auto mb = openBlob(path, 0, FileAccess::ReadWrite);
    const BlobTail a = mb->write(pattern(3000, 1));
    const BlobTail b = mb->write(pattern(3000, 2));
    mb->write(pattern(3000, 3));
    mb->release(b);
    mb->release(a);
    const auto size = std::filesystem::file_size(path);
    const BlobTail joined = mb->write(pattern(8000, 4));
    EXPECT_EQ(joined.offsetAndIndex & ~0xFFu, a.offsetAndIndex & ~0xFFu);
    EXPECT_EQ(std::filesystem::file_size(path), size);
    EXPECT_EQ(blobValue(*mb, joined), pattern(8000, 4));
}

// A reader that cached a block sees what another writer put there since.
TEST(BlobFileTest, ReaderSeesSlotsWrittenAfterItCachedTheBlock) {
    ScratchDir dir;
    const auto path = dir / "C.MB";
    BlobFile::create(osFileSystem(), path, 0);
    auto writer = openBlob(path, 0, FileAccess::ReadWrite);
    auto reader = openBlob(path);
    // Another reader sees what the writer has synced, as a table's records point at BLOBs
    // only after that.
    const BlobTail first = writer->write(pattern(50, 1));
    writer->sync();
    EXPECT_EQ(blobValue(*reader, first), pattern(50, 1));
    const BlobTail second = writer->write(pattern(60, 2));
    writer->sync();
    ASSERT_EQ(second.offsetAndIndex & ~0xFFu, first.offsetAndIndex & ~0xFFu);
    EXPECT_EQ(blobValue(*reader, second), pattern(60, 2));
    writer->release(first);
    const BlobTail third = writer->write(pattern(50, 3));
    writer->sync();
    ASSERT_EQ(third.offsetAndIndex, first.offsetAndIndex);
    EXPECT_EQ(blobValue(*reader, third), pattern(50, 3));
}

TEST(BlobFileTest, DamagedFilesAreRefused) {
    const Bytes memo = readAll(fixture("engine/fields/memo.mb"));
    const Bytes errlog = readAll(fixture("pxlib/ERRLOG.MB"));
    const BlobTail memoTail = blobCells(fixture("engine/fields/memo.db"), 1)[0].tail;
    const BlobTail bigTail = blobCells(fixture("pxlib/ERRLOG.DB"), 11)[3].tail;
    struct Case {
        const char* name;
        const Bytes* file;
        std::function<void(Bytes&)> damage;
        BlobTail tail;
    };
    const auto with = [](BlobTail t, std::function<void(BlobTail&)> f) {
        f(t);
        return t;
    };
    const Case cases[] = {
        {"file cut inside the data", &memo, [](Bytes& b) { b.resize(0x1200); }, memoTail},
        {"file cut before the block", &memo, [](Bytes& b) { b.resize(4096); }, memoTail},
        {"large BLOB cut short", &errlog, [](Bytes& b) { b.resize(b.size() - 1); }, bigTail},
        {"unused slot", &memo, {}, with(memoTail, [](BlobTail& t) { t.offsetAndIndex = 0x103E; })},
        {"slot number out of range",
         &memo,
         {},
         with(memoTail, [](BlobTail& t) { t.offsetAndIndex = 0x1040; })},
        {"offset not on a block",
         &memo,
         {},
         with(memoTail, [](BlobTail& t) { t.offsetAndIndex = 0x123F; })},
        {"offset of the header",
         &memo,
         {},
         with(memoTail, [](BlobTail& t) { t.offsetAndIndex = 0x3F; })},
        {"offset past the end",
         &memo,
         {},
         with(memoTail, [](BlobTail& t) { t.offsetAndIndex = 0x10003F; })},
        {"length disagrees with the slot",
         &memo,
         {},
         with(memoTail, [](BlobTail& t) { t.length = 554; })},
        {"single block expected",
         &memo,
         {},
         with(memoTail, [](BlobTail& t) { t.offsetAndIndex = 0x10FF; })},
        {"slot expected",
         &errlog,
         {},
         with(bigTail, [](BlobTail& t) { t.offsetAndIndex = 0x203F; })},
        {"length disagrees with the single block",
         &errlog,
         {},
         with(bigTail, [](BlobTail& t) { t.length = 4999; })},
        {"huge length", &errlog, {}, with(bigTail, [](BlobTail& t) { t.length = 0xFFFFFFF0; })},
        {"slot data beyond the block", &memo, [](Bytes& b) { b[0x1147] = 0xF0; }, memoTail},
        {"slot data over the slot table", &memo, [](Bytes& b) { b[0x1147] = 0x02; }, memoTail},
        {"last-chunk count too large", &memo, [](Bytes& b) { b[0x114B] = 0x20; }, memoTail},
        {"wrong block type", &memo, [](Bytes& b) { b[0x1000] = 4; }, memoTail},
        {"single block too short for its length", &errlog, [](Bytes& b) { b[0x2001] = 1; },
         bigTail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        Bytes bytes = *c.file;
        if (c.damage) c.damage(bytes);
        writeAll(dir / "D.MB", bytes);
        auto mb = openBlob(dir / "D.MB");
        expectCorrupt([&] { mb->read(c.tail); });
    }
}

TEST(BlobFileTest, DamagedHeaderIsRefusedAtOpen) {
    const Bytes memo = readAll(fixture("engine/fields/memo.mb"));
    const std::function<void(Bytes&)> damages[] = {
        [](Bytes& b) { b.resize(100); },
        [](Bytes& b) { b.clear(); },
        [](Bytes& b) { b[0] = 2; },
        [](Bytes& b) { b[1] = 5; },
    };
    for (const auto& damage : damages) {
        ScratchDir dir;
        Bytes bytes = memo;
        damage(bytes);
        writeAll(dir / "D.MB", bytes);
        expectCorrupt([&] { openBlob(dir / "D.MB"); });
    }
}

// Garbage in the slot table or block headers never reads out of bounds: each read either
// returns the length the tail names or reports a damaged file.
TEST(BlobFileTest, ScrambledBlocksNeverReadOutOfBounds) {
    ScratchDir dir;
    const auto path = dir / "F.MB";
    BlobFile::create(osFileSystem(), path, 0);
    std::vector<BlobTail> tails;
    {
        auto mb = openBlob(path, 0, FileAccess::ReadWrite);
        for (std::size_t size : {20, 200, 2000, 3000, 700, 9000})
            tails.push_back(mb->write(pattern(size, 1)));
    }
    const Bytes clean = readAll(path);
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        Bytes bytes = clean;
        for (int i = 0; i < 8; ++i) {
            // Mostly in the headers and slot tables, where the numbers are.
            const std::size_t block = rng() % (bytes.size() / 4096);
            const std::size_t at = block * 4096 + rng() % 400;
            bytes[at] = static_cast<std::uint8_t>(rng());
        }
        writeAll(path, bytes);
        try {
            auto mb = openBlob(path, 0, FileAccess::ReadWrite);
            for (const auto& t : tails) {
                try {
                    EXPECT_EQ(mb->read(t).size(), t.length);
                } catch (const EngineError& e) {
                    EXPECT_EQ(e.code(), code::CorruptBlobFile);
                }
            }
            // Writing into a damaged file must not fail outside the engine's errors either.
            try {
                const BlobTail t = mb->write(pattern(100, 9));
                EXPECT_EQ(blobValue(*mb, t), pattern(100, 9));
                const BlobTail u = mb->write(pattern(5000, 9));
                EXPECT_EQ(blobValue(*mb, u), pattern(5000, 9));
            } catch (const EngineError& e) {
                EXPECT_EQ(e.code(), code::CorruptBlobFile);
            }
        } catch (const EngineError& e) {
            EXPECT_EQ(e.code(), code::CorruptBlobFile);
        }
    }
}

}  // namespace
}  // namespace errlog::engine::paradox

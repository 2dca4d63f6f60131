// Damaged sample logs, checked and rebuilt; what the rebuild wrote is read back with pxlib and
// compared with the sound log, less what the damage destroyed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "cli/sample_log.h"
#include "engine/engine_error.h"
#include "engine/byte_order.h"
#include "engine/paradox/paradox_header.h"
#include "engine/paradox/row_codec.h"
#include "engine/rollback_journal.h"
#include "engine/session.h"
#include "pxlib_reader.h"
#include "temp_folder.h"

namespace engine = errlog::engine;
namespace paradox = errlog::engine::paradox;
using engine::Bytes;
using errlog::interop::PxlibReader;

namespace {

constexpr std::uint32_t kRows = 300;  // twelve full blocks of 25 rows

using errlog::interop::TempFolder;

Bytes readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A sample log's files, with what a damage made of them: the rows it destroyed and the rows
// whose memo it destroyed, counted in the sound log's order.
struct Log {
    std::filesystem::path db, mb, px;
    paradox::DbHeader header;
    std::size_t memoField = 0;
    std::set<std::uint32_t> lostRows;
    std::set<std::uint32_t> lostMemos;

    std::uint32_t capacity() const { return header.blockCapacity(); }
    std::uint64_t blockAt(std::uint32_t block) const { return header.blockOffset(block); }
    // Rows were appended: row r lies in block r / capacity + 1.
    std::uint64_t recordAt(std::uint32_t row) const {
        return blockAt(row / capacity() + 1) + 6 +
               std::uint64_t{row % capacity()} * header.recordSize;
    }
    std::uint64_t memoTailAt(std::uint32_t row) const {
        const auto& slot = header.slots[memoField];
        return recordAt(row) + static_cast<std::uint64_t>(slot.offset + slot.width - 10);
    }
    paradox::BlobTail memoTail(std::uint32_t row) const {
        const Bytes bytes = readAll(db);
        return paradox::BlobTail::decode(
            std::span<const std::uint8_t, 10>(bytes.data() + memoTailAt(row), 10));
    }
    // The first row from `from` on whose memo lies in the .MB.
    std::uint32_t rowWithStoredMemo(std::uint32_t from) const {
        while (memoTail(from).offsetAndIndex == 0) ++from;
        return from;
    }
    void patch16(const std::filesystem::path& file, std::uint64_t at, std::uint16_t value) const {
        Bytes bytes = readAll(file);
        engine::putU16(bytes, at, value);
        writeAll(file, bytes);
    }
    void patch32(const std::filesystem::path& file, std::uint64_t at, std::uint32_t value) const {
        Bytes bytes = readAll(file);
        engine::putU32(bytes, at, value);
        writeAll(file, bytes);
    }
    void truncate(const std::filesystem::path& file, std::uint64_t size) const {
        std::filesystem::resize_file(file, size);
    }
    void loseBlock(std::uint32_t block) {
        for (std::uint32_t r = (block - 1) * capacity(); r < block * capacity() && r < kRows; ++r)
            lostRows.insert(r);
    }
};

struct Damage {
    const char* name;
    bool keyed;
    std::function<void(Log&)> make;
    const char* file;  // the extension of the file check names
    const char* says;  // part of what check says about it
    bool leavesOut = false;  // rebuild leaves out rows it read, and says so
};

const std::vector<Damage>& damages() {
    static const std::vector<Damage> all = {
        {"header row count too high", false, [](Log& log) { log.patch32(log.db, 0x06, kRows + 7); },
         "DB", "it counts 307 rows, the chain holds 300"},
        {"header row count too low", true, [](Log& log) { log.patch32(log.db, 0x06, kRows - 30); },
         "DB", "it counts 270 rows, the chain holds 300"},
        {"chain cut", false, [](Log& log) { log.patch16(log.db, log.blockAt(4), 0); }, "DB",
         "the chain ends at block 4"},
        {"chain cut in a keyed table", true,
         [](Log& log) { log.patch16(log.db, log.blockAt(4), 0); }, "DB",
         "neither in the chain nor on the free list"},
        {"chain looping", false, [](Log& log) { log.patch16(log.db, log.blockAt(6), 2); }, "DB",
         "the chain goes back to block 2, a loop"},
        {"chain pointing past the end", true,
         [](Log& log) { log.patch16(log.db, log.blockAt(6), 900); }, "DB",
         "the chain goes on to block 900, past the end of the file"},
        {"record count past the capacity", false,
         [](Log& log) {
             log.patch16(log.db, log.blockAt(3) + 4,
                         static_cast<std::uint16_t>(log.capacity() * log.header.recordSize));
             log.loseBlock(3);
         },
         "DB", "it says it holds 26 records, more than the 25 it has room for"},
        {"file cut in the middle of a block", false,
         [](Log& log) {
             // The first ten records of the last block stay whole, the eleventh is cut.
             log.truncate(log.db, log.recordAt(kRows - 15) + 100);
             for (std::uint32_t r = kRows - 15; r < kRows; ++r) log.lostRows.insert(r);
         },
         "DB", "the file ends inside its records"},
        {"a block copied past the end of a keyed table", true,
         [](Log& log) {
             Bytes db = readAll(log.db);
             const auto block = db.begin() + static_cast<std::ptrdiff_t>(log.blockAt(3));
             db.insert(db.end(), block, block + log.header.blockSize);
             writeAll(log.db, db);
         },
         "DB", "block 13: it holds 25 records but is neither in the chain nor on the free list",
         true},
        {"index out of date", true,
         [](Log& log) {
             // The index of the log when it had half its rows.
             const auto older = log.px.parent_path() / "OLDER.DB";
             engine::Session session;
             errlog::cli::SampleOptions options;
             options.rows = kRows / 2;
             options.keyed = true;
             errlog::cli::writeSampleLog(session, older.string(), options);
             std::filesystem::copy_file(log.px.parent_path() / "OLDER.PX", log.px,
                                        std::filesystem::copy_options::overwrite_existing);
         },
         "PX", "the index is out of date"},
        {"index missing", true, [](Log& log) { std::filesystem::remove(log.px); }, "PX",
         "the primary index of this keyed table is missing"},
        {"memo pointing into a freed block", false,
         [](Log& log) {
             // A free block at the end of the .MB, and row 40's memo pointing into it.
             Bytes mb = readAll(log.mb);
             const auto freed = static_cast<std::uint32_t>(mb.size());
             mb.resize(mb.size() + 4096, 0);
             mb[freed] = 4;
             engine::putU16(mb, freed + 1, 1);
             writeAll(log.mb, mb);
             const std::uint32_t row = log.rowWithStoredMemo(40);
             const auto tail = log.memoTail(row);
             log.patch32(log.db, log.memoTailAt(row), freed | (tail.offsetAndIndex & 0xFF));
             log.lostMemos.insert(row);
         },
         "MB", "the block is a free block, not a"},
        {"memo pointing into a foreign block", false,
         [](Log& log) {
             // A row's memo pointing at another row's, of another length.
             const std::uint32_t row = log.rowWithStoredMemo(50);
             const auto other = log.memoTail(log.rowWithStoredMemo(row + 1));
             ASSERT_NE(other.length, log.memoTail(row).length);
             log.patch32(log.db, log.memoTailAt(row), other.offsetAndIndex);
             log.lostMemos.insert(row);
         },
         "MB", "bytes, the record says"},
        {"memo file cut short", false,
         [](Log& log) {
             const std::uint64_t cut = std::filesystem::file_size(log.mb) / 2;
             log.truncate(log.mb, cut);
             for (std::uint32_t r = 0; r < kRows; ++r) {
                 const auto tail = log.memoTail(r);
                 if (tail.length > 0 && (tail.offsetAndIndex & ~0xFFu) + 4096 > cut)
                     log.lostMemos.insert(r);
             }
         },
         "MB", "past the end of the file"},
        {"journal left by a killed writer", true,
         [](Log& log) {
             // The writer saved the old bytes of block 2 and the header, then wrote over
             // them and was killed before it finished.
             auto& fs = engine::osFileSystem();
             auto journalPath = log.db;
             journalPath.replace_extension(".JNL");
             auto file = fs.open(log.db, engine::FileAccess::ReadWrite);
             engine::RollbackJournal journal(fs, journalPath);
             journal.preserve(*file, 0, paradox::kFixedHeaderEnd);
             journal.preserve(*file, log.blockAt(2), log.header.blockSize);
             journal.flush();
             const Bytes garbage(log.header.blockSize, 0x5A);
             file->write(log.blockAt(2), garbage);
             file->write(0x06, std::span<const std::uint8_t>(garbage).first(4));
         },
         "JNL", "the next open of the table rolls the change back"},
        {"garbage in one data block", false,
         [](Log& log) {
             Bytes db = readAll(log.db);
             std::fill_n(db.begin() + static_cast<std::ptrdiff_t>(log.blockAt(7)),
                         log.header.blockSize, std::uint8_t{0xA5});
             writeAll(log.db, db);
             log.loseBlock(7);
         },
         "DB", "past the end of the file"},
        {"garbage in one data block of a keyed table", true,
         [](Log& log) {
             Bytes db = readAll(log.db);
             std::fill_n(db.begin() + static_cast<std::ptrdiff_t>(log.blockAt(5)),
                         log.header.blockSize, std::uint8_t{0xA5});
             writeAll(log.db, db);
             log.loseBlock(5);
         },
         "DB", "past the end of the file"},
    };
    return all;
}

std::vector<engine::Row> pxlibRows(const std::filesystem::path& db, const std::filesystem::path& mb,
                                   std::vector<std::string>& errors) {
    PxlibReader reader(db, mb);
    std::vector<engine::Row> rows;
    for (std::uint32_t r = 0; r < reader.rowCount(); ++r) rows.push_back(reader.row(r));
    errors = reader.errors();
    return rows;
}

std::string shown(const std::vector<engine::TableProblem>& problems) {
    std::string text;
    for (const auto& p : problems) text += p.file + ", " + p.place + ": " + p.what + "\n";
    return text;
}

TEST(TableRepair, CheckNamesEachDamageAndRebuildRecoversWhatItLeft) {
    for (const Damage& damage : damages()) {
        SCOPED_TRACE(damage.name);
        TempFolder folder;
        Log log{folder / "LOG.DB", folder / "LOG.MB", folder / "LOG.PX", {}, 0, {}, {}};
        engine::Session session;
        errlog::cli::SampleOptions options;
        options.rows = kRows;
        options.seed = 5;
        options.keyed = damage.keyed;
        ASSERT_TRUE(errlog::cli::writeSampleLog(session, log.db.string(), options));
        {
            auto file = engine::osFileSystem().open(log.db, engine::FileAccess::Read);
            log.header = paradox::readDbHeader(*file);
        }
        ASSERT_EQ(log.capacity(), 25u);
        log.memoField = damage.keyed ? 12 : 11;
        std::vector<std::string> errors;
        const auto sound = pxlibRows(log.db, log.mb, errors);
        ASSERT_EQ(sound.size(), kRows);

        damage.make(log);

        auto& checker = session.checker("PARADOX");
        const auto problems = checker.check(session.checkRequest(log.db.string(), "PARADOX"));
        const std::string report = shown(problems);
        EXPECT_NE(report.find(std::string("LOG.") + damage.file), std::string::npos) << report;
        EXPECT_NE(report.find(damage.says), std::string::npos) << report;

        const auto rebuilt = folder / "NEW.DB";
        const auto before = readAll(log.db);
        const auto result =
            checker.rebuild(session.checkRequest(log.db.string(), "PARADOX"), rebuilt);
        EXPECT_EQ(readAll(log.db), before) << "the damaged table was written";
        EXPECT_EQ(result.notRecovered.empty(),
                  log.lostRows.empty() && log.lostMemos.empty() && !damage.leavesOut)
            << shown(result.notRecovered);
        EXPECT_EQ(shown(checker.check(session.checkRequest(rebuilt.string(), "PARADOX"))), "");

        std::vector<engine::Row> expected;
        for (std::uint32_t r = 0; r < kRows; ++r) {
            if (log.lostRows.contains(r)) continue;
            expected.push_back(sound[r]);
            if (log.lostMemos.contains(r)) expected.back()[log.memoField] = std::monostate{};
        }
        const auto got = pxlibRows(rebuilt, folder / "NEW.MB", errors);
        EXPECT_EQ(errors, std::vector<std::string>{});
        EXPECT_EQ(result.rows, expected.size());
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t r = 0; r < got.size(); ++r)
            for (std::size_t f = 0; f < got[r].size(); ++f)
                EXPECT_EQ(got[r][f], expected[r][f]) << "row " << r << " field " << f;
    }
}

}  // namespace

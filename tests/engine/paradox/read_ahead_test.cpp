// Reading every row in turn reads the .DB and the .MB ahead in large pieces: what comes back
// must be what reading rows one at a time gives, changes must be seen, and files cut short
// meanwhile must give engine errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_error.h"
#include "engine/paradox/paradox_testing.h"

namespace errlog::engine::paradox {
namespace {

using namespace tabletest;

// Memos of every storage: blank, in the leader, sub-allocated in .MB blocks, and whole
// blocks of their own, mixed so the kinds take turns in the .MB.
Value memoFor(int i) {
    static const std::size_t sizes[] = {0, 3, 120, 700, 2047, 2100, 5000, 9000, 40, 1500};
    const std::size_t size = sizes[static_cast<std::size_t>(i) % std::size(sizes)];
    if (size == 0) return Value{};
    std::string text = "#" + std::to_string(i) + " Žarnica čaša ";
    while (text.size() < size)
        text += static_cast<char>('a' + (text.size() + static_cast<std::size_t>(i)) % 26);
    text.resize(size);
    return text;
}

Row rowFor(int i) {
    return {num(i), str(("šifra " + std::to_string(i * 7)).c_str()), memoFor(i)};
}

struct LogTable {
    TempFolder folder;
    std::filesystem::path db = folder / "LOG.DB";
    std::vector<Row> rows;

    explicit LogTable(int count) {
        TableStructure s;
        s.codePage = 1250;
        s.blockSizeKiB = 1;
        s.fields = {field("N", FieldKind::Long), field("Text", FieldKind::Alpha, 60),
                    field("Note", FieldKind::Memo, 5)};
        ParadoxDriver().create(db, s, osFileSystem());
        for (int i = 0; i < count; ++i) rows.push_back(rowFor(i));
        openTable(db, OpenMode::ReadWrite)->appendRows(rows);
    }
};

TEST(ReadAhead, FullReadsMatchRowsReadInAnyOrder) {
    LogTable log(3000);
    auto table = openTable(log.db);
    const auto n = static_cast<std::uint32_t>(log.rows.size());
    ASSERT_EQ(table->rowCount(), n);
    for (std::uint32_t i = 0; i < n; ++i) ASSERT_EQ(table->row(i), log.rows[i]) << i;
    for (std::uint32_t i = n; i-- > 0;) ASSERT_EQ(table->row(i), log.rows[i]) << i;
    // Strides that skip blocks, then forward again from the middle.
    for (std::uint32_t i = 0; i < n; i += 37) ASSERT_EQ(table->row(i), log.rows[i]) << i;
    for (std::uint32_t i = n / 2; i < n; ++i) ASSERT_EQ(table->row(i), log.rows[i]) << i;
}

TEST(ReadAhead, ChangesAfterAFullReadAreSeenByTheNextOne) {
    LogTable log(2000);
    auto table = openTable(log.db, OpenMode::ReadWrite);
    ASSERT_EQ(allRows(*table), log.rows);
    // Rows spread over the file, memos of each storage swapped for another's.
    for (const int at : {1, 333, 999, 1000, 1998}) {
        Row changed = rowFor(at + 5);
        changed[0] = num(at);
        table->updateRow(static_cast<std::uint32_t>(at), changed);
        log.rows[static_cast<std::size_t>(at)] = changed;
    }
    EXPECT_EQ(allRows(*table), log.rows);
    EXPECT_EQ(allRows(*openTable(log.db)), log.rows);
}

TEST(ReadAhead, FilesCutShortDuringAFullReadGiveEngineErrors) {
    for (const char* cut : {"LOG.DB", "LOG.MB"}) {
        SCOPED_TRACE(cut);
        LogTable log(6000);
        auto table = openTable(log.db);
        for (std::uint32_t i = 0; i < 100; ++i) ASSERT_EQ(table->row(i), log.rows[i]);
        const auto path = log.folder / cut;
        std::filesystem::resize_file(path, std::filesystem::file_size(path) / 3);
        // Rows still read are the stored ones; the first that is gone is an engine error.
        const EngineError e = engineError([&] {
            for (std::uint32_t i = 100; i < log.rows.size(); ++i)
                ASSERT_EQ(table->row(i), log.rows[i]) << i;
        });
        EXPECT_TRUE(names(e, path.string())) << e.what();
    }
}

}  // namespace
}  // namespace errlog::engine::paradox

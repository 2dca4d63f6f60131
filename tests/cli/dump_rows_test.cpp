#include "cli/dump_rows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "cli/row_writer.h"
#include "cli_runner.h"
#include "engine/engine_error.h"
#include "engine/file_io.h"
#include "engine/paradox/lock_bytes.h"

using namespace errlog::cli;
namespace engine = errlog::engine;

namespace {

// Rows "0", "1", ... with a long text, an impossible value where asked, and a damaged block
// from failAt on; each handle on its own thread, as a table of the engine would be.
class NumberedTable final : public engine::Table {
public:
    NumberedTable(std::uint32_t rows, std::set<std::uint32_t> impossible, std::uint32_t failAt)
        : rows_(rows), impossible_(std::move(impossible)), failAt_(failAt) {
        info_.structure.fields.resize(2);
        info_.structure.fields[0].name = "N";
        info_.structure.fields[1].name = "Text";
    }
    const engine::TableInfo& info() const override { return info_; }
    std::uint32_t rowCount() override { return rows_; }
    engine::Row row(std::uint32_t index) override {
        if (index >= failAt_) throw engine::EngineError(engine::code::CorruptDataBlock);
        if (impossible_.contains(index)) return {std::to_string(index), engine::Impossible{}};
        return {std::to_string(index), std::string(50 + index % 100, 'x')};
    }
    void appendRows(std::span<const engine::Row>) override {}

private:
    engine::TableInfo info_;
    std::uint32_t rows_;
    std::set<std::uint32_t> impossible_;
    std::uint32_t failAt_;
};

struct Dumped {
    DumpOutcome outcome;
    std::string text;
    std::string err;
    std::size_t writes = 0;
    std::uint16_t failure = 0;  // the code of the error the dump threw
};

// Dumps the rows as CSV through `readers` handles; the output takes no more than
// `takes` bytes.
Dumped dump(int readers, std::uint32_t rows, const std::set<std::uint32_t>& impossible = {},
            std::uint32_t failAt = UINT32_MAX, std::size_t takes = SIZE_MAX) {
    std::vector<std::unique_ptr<NumberedTable>> tables;
    std::vector<engine::Table*> handles;
    for (int i = 0; i < readers; ++i) {
        tables.push_back(std::make_unique<NumberedTable>(rows, impossible, failAt));
        handles.push_back(tables.back().get());
    }
    const auto& fields = tables[0]->info().structure.fields;
    const auto writer = makeRowWriter("csv", fields, false);
    Dumped d;
    std::ostringstream err;
    const auto write = [&](std::string_view text) {
        ++d.writes;
        if (d.text.size() + text.size() > takes) return false;
        d.text += text;
        return true;
    };
    try {
        d.outcome = dumpRows(handles, rows, *writer, fields, write, err);
    } catch (const engine::EngineError& e) {
        d.failure = e.code();
    }
    d.err = err.str();
    return d;
}

// The first `rows` rows as CSV, without the header.
std::string expectedCsv(std::uint32_t rows, const std::set<std::uint32_t>& impossible = {}) {
    std::string text;
    for (std::uint32_t i = 0; i < rows; ++i)
        text += std::to_string(i) + "," +
                (impossible.contains(i) ? "" : std::string(50 + i % 100, 'x')) + "\r\n";
    return text;
}

}  // namespace

// Chunks go to the readers in turn: whatever the number of readers, every row comes once,
// in order, and so do the names of its impossible values.
TEST(DumpRows, EveryRowOnceInOrderWhateverTheReaders) {
    const std::set<std::uint32_t> impossible{3, 5000, 9000, 12'300, 20'000};
    std::string named;
    for (const auto i : impossible)
        named +=
            "errlog: row " + std::to_string(i + 1) + ", field Text: Corrupt date or time value.\n";
    for (const int readers : {1, 2, 3}) {
        for (const std::uint32_t rows : {0u, 1u, 4096u, 20'001u}) {
            const auto marked = rows > 20'000 ? impossible : std::set<std::uint32_t>{};
            const auto d = dump(readers, rows, marked);
            EXPECT_TRUE(d.outcome.complete);
            EXPECT_EQ(d.outcome.sound, marked.empty()) << readers << " readers, " << rows;
            EXPECT_EQ(d.err, marked.empty() ? "" : named) << readers << " readers, " << rows;
            EXPECT_TRUE(d.text == "N,Text\r\n" + expectedCsv(rows, marked))
                << readers << " readers, " << rows << " rows";
        }
    }
}

// An output that takes no more stops the dump: no write after the refused one but the end,
// and the readers stop rather than read on.
TEST(DumpRows, StopsAtTheWriteTheOutputRefuses) {
    for (const int readers : {1, 2}) {
        const auto d = dump(readers, 100'000, {}, UINT32_MAX, 1'000'000);
        EXPECT_FALSE(d.outcome.complete) << readers;
        EXPECT_LE(d.text.size(), 1'000'000u);
        EXPECT_EQ(d.text.substr(0, 8), "N,Text\r\n");
        // The header, the pieces taken, the one refused, and the end.
        EXPECT_LT(d.writes, 20u) << readers;
    }
}

// A reader's failure ends the dump with its error, after every row before the damage is out,
// whichever reader met it.
TEST(DumpRows, AReadersFailureComesAfterTheRowsBeforeIt) {
    for (const int readers : {1, 2}) {
        for (const std::uint32_t failAt : {0u, 5000u, 9000u}) {
            const auto d = dump(readers, 20'000, {}, failAt);
            EXPECT_EQ(d.failure, engine::code::CorruptDataBlock);
            EXPECT_TRUE(d.text == "N,Text\r\n" + expectedCsv(failAt))
                << readers << " readers, failing at " << failAt;
        }
    }
}

// A writer that waits for a dump's snapshot holds the way in for readers: the dump's second
// handle gives way at once, instead of waiting behind the writer until one of them gives up,
// and the dump goes on with one.
TEST(DumpRows, ASecondReaderGivesWayToAWaitingWriter) {
    errlog::cli::test::TempFolder folder;
    const auto path = (folder / "LOG.DB").string();
    engine::TableStructure structure;
    structure.fields.resize(1);
    structure.fields[0].name = "N";
    structure.fields[0].kind = engine::FieldKind::Long;
    engine::Session session;
    session.createTable(path, "PARADOX", structure);
    session.openTable(path, "PARADOX", engine::OpenMode::ReadWrite)
        ->appendRows(std::vector<engine::Row>(3, engine::Row{std::int64_t{7}}));
    session.setLockWait(std::chrono::seconds(30));
    const auto first = session.openTable(path, "PARADOX", engine::OpenMode::ReadOnly);
    const engine::TableSnapshot still(*first);
    {
        const auto writer = engine::osFileSystem().open(path, engine::FileAccess::ReadWrite);
        ASSERT_TRUE(writer->tryLock(engine::paradox::kReadGateOffset, 1, true));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(openSecondReader(session, *first, 3), nullptr);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
    EXPECT_EQ(session.lockWait(), std::chrono::seconds(30));
    const auto second = openSecondReader(session, *first, 3);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->table->rowCount(), 3u);
    EXPECT_EQ(openSecondReader(session, *first, 4), nullptr);  // it must hold the rows
}

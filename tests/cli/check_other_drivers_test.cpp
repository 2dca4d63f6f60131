// check and rebuild on dBASE and text logs damaged in known ways, each made from a sound log:
// check names the damage, rebuild keeps every row the damage did not destroy, and the rebuilt
// dBASE log reads in dbfread as the sound one minus the rows lost. In place, the new files take
// the old ones' names, the old ones are kept, and a table someone has open is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "engine/engine_error.h"
#include "engine/rollback_journal.h"
#include "engine/session.h"

using namespace errlog::cli::test;

namespace {

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    // Binary and truncating, so the file ends up holding exactly these bytes.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

unsigned u16(const std::string& b, std::size_t at) {
    // Little-endian 16-bit value at the given offset: bytes 0x41 then 0x01 give 0x0141, or 321.
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

// The rows of a JSON dump, one a line, without the brackets and commas between them.
std::vector<std::string> dumpRows(const std::string& table) {
    // Assumes the JSON dump puts one row on each line between lines that hold only the brackets. A
    // last line without a newline is not collected.
    const auto r = runCli({"dump", table, "--format", "json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> rows;
    std::size_t at = 0;
    for (std::size_t end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = r.out.substr(at, end - at);
        if (line == "[" || line == "]") continue;
        if (line.ends_with(",")) line.pop_back();
        rows.push_back(line);
    }
    return rows;
}

// Keeps the rows whose zero-based index is not in lost; indexes past the end are ignored.
std::vector<std::string> without(std::vector<std::string> rows, const std::set<int>& lost) {
    std::vector<std::string> kept;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
        if (!lost.contains(i)) kept.push_back(rows[static_cast<std::size_t>(i)]);
    return kept;
}

// Offsets in a dBASE file from its header size and record size. record(row) is zero-based, so with
// a header of 321 and records of 100, record(4) is 721.
struct DbfLayout {
    std::size_t headerSize = 0;
    std::size_t recordSize = 0;
    std::size_t fieldOffset(const std::string& dbf, int field) const {
        // Offset 1 skips the deletion flag that opens each record. Each earlier field then adds
        // the length byte at position 16 of its 32-byte descriptor; descriptors start right after
        // the 32-byte header.
        std::size_t offset = 1;
        for (int i = 0; i < field; ++i)
            offset += static_cast<unsigned char>(dbf[32 + 32 * static_cast<std::size_t>(i) + 16]);
        return offset;
    }
    std::size_t record(int row) const {
        return headerSize + recordSize * static_cast<std::size_t>(row);
    }
};

// Reads the dBASE table in dbfread (and dbf, where it can) and compares every value with rows.
void expectReadBack(const std::filesystem::path& table, const std::vector<std::string>& rows) {
    const TempFolder scratch;
    // The expected rows are written as a JSON array, and the python script compares them with the
    // table. Its exit code decides the check, and its output, captured in a file, is shown on
    // failure.
    std::string json = "[\n";
    for (std::size_t i = 0; i < rows.size(); ++i)
        json += rows[i] + (i + 1 < rows.size() ? ",\n" : "\n");
    writeFile(scratch / "expected.json", json + "]\n");
    const auto said = scratch / "readback.txt";
    const std::string command = "/usr/bin/python3 " ERRLOG_CLI_TEST_DIR "/dbase_readback.py '" +
                                table.string() + "' '" + (scratch / "expected.json").string() +
                                "' > '" + said.string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << readFile(said);
}

TEST(CheckDbase, EachDamageIsNamedAndRebuildKeepsTheRestAsDbfreadReadsIt) {
    TempFolder sound;
    const auto table = (sound / "LOG.DBF").string();
    // Six rows from a fixed seed. The sound DBF and DBT bytes are kept, each case damages a copy
    // of the DBF, and the baseline check must be clean.
    auto r = runCli({"sample", table, "--level", "4", "--rows", "6", "--seed", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string dbf = readFile(table);
    const std::string dbt = readFile(sound / "LOG.DBT");
    const DbfLayout at{u16(dbf, 8), u16(dbf, 10)};
    const auto rows = dumpRows(table);
    ASSERT_EQ(rows.size(), 6u);
    r = runCli({"check", table});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "No problems found.\n");

    const struct {
        const char* damage;
        std::function<void(std::string&)> apply;
        std::string named;
        // lost holds zero-based row indexes; named is only a part of check's output that must
        // appear in it.
        std::set<int> lost;  // rows of the sound log
        bool memoBlanked;    // row 1's memo lost, the row kept
    } cases[] = {
        {"record count too high",
         [](std::string& b) { b[4] = 8; },
         "LOG.DBF, header: it counts 8 records, the file holds 6\n",
         {},
         false},
        {"record count too low",
         [](std::string& b) { b[4] = 4; },
         "LOG.DBF, header: it counts 4 records, the file holds 6\n",
         {},
         false},
        {"file cut mid-record",
         [&](std::string& b) { b.resize(at.record(4) + at.recordSize / 2); },
         " bytes into record 5: it was cut short\n",
         {4, 5},
         false},
        {"end marker missing",
         [](std::string& b) { b.pop_back(); },
         "the end marker (0x1A) after the last record is missing\n",
         {},
         false},
        {"memo pointer past the end of the memo file",
         [&](std::string& b) { b.replace(at.record(1) + at.fieldOffset(b, 11), 10, "     99999"); },
         "LOG.DBT, record 2, memo at block 99999: the memo lies past the end",
         {},
         true},
        {"garbage in a number",
         [&](std::string& b) { b.replace(at.record(2) + at.fieldOffset(b, 2), 4, "#?x!"); },
         "LOG.DBF, record 3, field TickCount: its value cannot be read\n",
         {2},
         false},
        {"garbage over a deletion flag",
         [&](std::string& b) { b[at.record(3)] = 'Q'; },
         "LOG.DBF, record 4: its deletion flag is 0x51, neither ' ' nor '*'\n",
         {3},
         false},
    };
    // Each case gets a fresh folder with the damaged DBF and the unchanged DBT, so no case sees
    // another's files.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        TempFolder folder;
        std::string damaged = dbf;
        c.apply(damaged);
        writeFile(folder / "LOG.DBF", damaged);
        writeFile(folder / "LOG.DBT", dbt);
        const auto broken = (folder / "LOG.DBF").string();

        r = runCli({"check", broken});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.out.find(c.named), std::string::npos) << r.out;

        const auto fresh = (folder / "NEW.DBF").string();
        r = runCli({"rebuild", broken, fresh});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (const int lost : c.lost)
            EXPECT_NE(r.out.find("record " + std::to_string(lost + 1)), std::string::npos) << r.out;
        // A rebuild into another file must leave the damaged one byte for byte as it was.
        EXPECT_EQ(readFile(broken), damaged) << "the damaged table was written";
        r = runCli({"check", fresh});
        EXPECT_EQ(r.exitCode, 0) << r.out;

        auto expected = without(rows, c.lost);
        if (c.memoBlanked)
            expected[1] = std::regex_replace(
                expected[1], std::regex(R"re("SenderProp":("(\\.|[^"\\])*"|null))re"),
                "\"SenderProp\":null");
        expectReadBack(fresh, expected);
    }
}

std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted so that tests can index names: upper case sorts before lower case, so LOG.DBF and
    // LOG.DBT come before LOG.damaged-… files.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CheckDbase, RebuildInPlaceReplacesTheFilesKeepsTheDamagedOnesAndRefusesAHeldTable) {
    // Both sample levels produce a DBT; each gets an unreadable deletion flag on record index 3.
    for (const char* level : {"3", "4"}) {
        SCOPED_TRACE(std::string("level ") + level);
        TempFolder folder;
        const auto table = (folder / "LOG.DBF").string();
        auto r = runCli({"sample", table, "--level", level, "--rows", "6", "--seed", "5"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto rows = dumpRows(table);
        std::string dbf = readFile(table);
        const std::string dbt = readFile(folder / "LOG.DBT");
        dbf[DbfLayout{u16(dbf, 8), u16(dbf, 10)}.record(3)] = 'Q';
        writeFile(table, dbf);

        {
            errlog::engine::Session session;
            // A table held open read-only by this process makes the in-place rebuild fail as in
            // use, and leaves both files and their bytes untouched.
            auto held = session.openTable(table, "DBASE", errlog::engine::OpenMode::ReadOnly);
            r = runCli({"rebuild", table, "--in-place"});
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_NE(r.err.find("Table is in use by another program."), std::string::npos)
                << r.err;
            EXPECT_EQ(filesIn(folder.path()), (std::vector<std::string>{"LOG.DBF", "LOG.DBT"}));
            EXPECT_EQ(readFile(table), dbf);
        }

        r = runCli({"rebuild", table, "--in-place"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("Rebuilt " + table + ": 5 rows"), std::string::npos) << r.out;
        const auto names = filesIn(folder.path());
        // Sorted, the four files are LOG.DBF, LOG.DBT and then the two kept ones, since 'D' sorts
        // before 'd'. The kept DBF holds the damaged bytes and the kept DBT the original ones.
        ASSERT_EQ(names.size(), 4u) << r.out;
        const std::regex kept(R"(LOG\.damaged-\d{8}-\d{6}\.DBF)");
        EXPECT_TRUE(std::regex_match(names[2], kept)) << names[2];
        EXPECT_EQ(names[3], std::filesystem::path(names[2]).replace_extension(".DBT").string());
        EXPECT_EQ(readFile(folder / names[2]), dbf);
        EXPECT_EQ(readFile(folder / names[3]), dbt);
        EXPECT_NE(r.out.find("Kept the damaged file as " + (folder / names[3]).string()),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(runCli({"check", table}).exitCode, 0);
        expectReadBack(table, without(rows, {3}));
    }
}

TEST(CheckDbase, AnInPlaceRebuildNeverWritesOverTheFilesAnEarlierOneKept) {
    TempFolder folder;
    const auto table = (folder / "LOG.DBF").string();
    ASSERT_EQ(runCli({"sample", table, "--level", "3", "--rows", "2"}).exitCode, 0);
    errlog::engine::Session session;
    auto& checker = session.checker("DBASE");
    const auto request = session.checkRequest(table, "DBASE");
    // Called directly with a fixed stamp, so the second call wants the same kept names as the
    // first.
    checker.rebuildInPlace(request, "20260101-000000");
    const auto kept = folder / "LOG.damaged-20260101-000000.DBF";
    const std::string first = readFile(kept);
    const auto before = filesIn(folder.path());
    try {
        // The second call must throw rather than overwrite, leaving the first kept file and the
        // folder listing as they were.
        checker.rebuildInPlace(request, "20260101-000000");
        ADD_FAILURE() << "the second rebuild wrote over the kept files";
    } catch (const errlog::engine::EngineError& e) {
        EXPECT_NE(std::string(e.what()).find("a file kept by an earlier rebuild has that name"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(readFile(kept), first);
    EXPECT_EQ(filesIn(folder.path()), before);
}

// A writer that saved the header and record 3 in its journal, wrote over them and appended a
// record, then was killed: a rebuild holds the rows of before the change, and the damaged
// files, journal and all, stay as they are.
TEST(CheckDbase, RebuildRollsBackAKilledWritersChangeInACopy) {
    TempFolder folder;
    const auto table = folder / "LOG.DBF";
    auto r = runCli({"sample", table.string(), "--level", "4", "--rows", "6", "--seed", "7"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto rows = dumpRows(table.string());
    const std::string sound = readFile(table);
    const DbfLayout at{u16(sound, 8), u16(sound, 10)};
    {
        auto& fs = errlog::engine::osFileSystem();
        auto file = fs.open(table, errlog::engine::FileAccess::ReadWrite);
        errlog::engine::RollbackJournal journal(fs, folder / "LOG.DBF.JNL");
        // Both saved ranges are flushed to the journal before any write. The writes then cover
        // record index 2 except its deletion flag, add a record at index 6 right after the six,
        // and change the first byte of the record count.
        journal.preserve(*file, 0, 32);
        journal.preserve(*file, at.record(2), at.recordSize);
        journal.flush();
        const std::vector<std::uint8_t> garbage(at.recordSize, 'K');
        file->write(at.record(2) + 1, std::span(garbage).first(at.recordSize - 1));
        file->write(at.record(6), garbage);
        file->write(4, std::span(garbage).first(1));
    }
    // The scope closed the file without removing the journal, which is how a killed writer leaves
    // it.
    ASSERT_TRUE(std::filesystem::exists(folder / "LOG.DBF.JNL"));
    const std::string damaged = readFile(table);
    const std::string journal = readFile(folder / "LOG.DBF.JNL");

    r = runCli({"check", table.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("LOG.DBF.JNL: a change that was cut short left its rollback journal"),
              std::string::npos)
        << r.out;

    const auto fresh = folder / "NEW.DBF";
    r = runCli({"rebuild", table.string(), fresh.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The rebuild applies the journal to a copy, so all six rows of before the change come back,
    // while the damaged table and the journal keep their bytes.
    EXPECT_NE(r.out.find("Rebuilt " + fresh.string() + ": 6 rows"), std::string::npos) << r.out;
    EXPECT_EQ(readFile(table), damaged);
    EXPECT_EQ(readFile(folder / "LOG.DBF.JNL"), journal);
    EXPECT_EQ(filesIn(folder.path()), (std::vector<std::string>{"LOG.DBF", "LOG.DBF.JNL", "LOG.DBT",
                                                                "NEW.DBF", "NEW.DBT"}));
    EXPECT_EQ(runCli({"check", fresh.string()}).exitCode, 0);
    expectReadBack(fresh, rows);
}

TEST(CheckText, BadLinesAreNamedAndRebuildKeepsTheOthers) {
    TempFolder sound;
    const auto table = (sound / "Log.TXT").string();
    auto r = runCli({"sample", table, "--rows", "4"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string text = readFile(table);
    const std::string schema = readFile(sound / "Log.SCH");
    const auto rows = dumpRows(table);
    ASSERT_EQ(rows.size(), 4u);
    // Zero-based start of a line, found by skipping that many CRLF line ends.
    const auto lineStart = [&](int line) {
        std::size_t at = 0;
        for (int i = 0; i < line; ++i) at = text.find("\r\n", at) + 2;
        return at;
    };
    r = runCli({"check", table});
    EXPECT_EQ(r.exitCode, 0) << r.out;

    const struct {
        const char* damage;
        std::size_t from, count;  // bytes replaced by replacement
        std::string replacement;
        std::string named;
        int lost;
    } cases[] = {
        // TickCount is columns 63 to 73.
        {"a bad value in one line", lineStart(1) + 63, 11, "   12x45   ",
         "Log.TXT, line 2, field TickCount: ", 1},
        {"a FIXED line cut short", lineStart(2) + 100, lineStart(3) - 2 - lineStart(2) - 100, "",
         "Log.TXT, line 3: it holds 100 characters, the schema's lines 615\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        TempFolder folder;
        std::string damaged = text;
        damaged.replace(c.from, c.count, c.replacement);
        writeFile(folder / "Log.TXT", damaged);
        writeFile(folder / "Log.SCH", schema);
        const auto broken = (folder / "Log.TXT").string();

        r = runCli({"check", broken});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.out.find(c.named), std::string::npos) << r.out;

        const auto fresh = (folder / "New.TXT").string();
        r = runCli({"rebuild", broken, fresh});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Three of the four rows remain, and the lost line is reported one-based.
        EXPECT_NE(r.out.find("Rebuilt " + fresh + ": 3 rows.\nNot recovered:\nLog.TXT, line " +
                             std::to_string(c.lost + 1)),
                  std::string::npos)
            << r.out;
        r = runCli({"check", fresh});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(dumpRows(fresh), without(rows, {c.lost}));
    }
}

TEST(CheckText, RebuildInPlaceReplacesTheFilesKeepsTheDamagedOnesAndRefusesAHeldTable) {
    TempFolder folder;
    const auto table = (folder / "Log.TXT").string();
    auto r = runCli({"sample", table, "--rows", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto rows = dumpRows(table);
    const std::string schema = readFile(folder / "Log.SCH");
    std::string text = readFile(table);
    const std::size_t second = text.find("\r\n") + 2;
    const std::size_t third = text.find("\r\n", second) + 2;
    // The text without its second line, which is what the in-place rebuild must leave.
    const std::string soundLines = text.substr(0, second) + text.substr(third);
    text.replace(second + 63, 11, "   12x45   ");  // TickCount of line 2
    writeFile(table, text);

    {
        errlog::engine::Session session;
        // Held open read-only through the ASCIIDRV driver, the table must be refused and left
        // unchanged.
        auto held = session.openTable(table, "ASCIIDRV", errlog::engine::OpenMode::ReadOnly);
        r = runCli({"rebuild", table, "--in-place"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("Table is in use by another program."), std::string::npos) << r.err;
        EXPECT_EQ(readFile(table), text);
    }

    r = runCli({"rebuild", table, "--in-place"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Rebuilt " + table + ": 2 rows.\nNot recovered:\nLog.TXT, line 2"),
              std::string::npos)
        << r.out;
    const auto names = filesIn(folder.path());
    // Sorted: Log.SCH, Log.TXT, then the kept schema and text, since 'S' sorts before 'T' and both
    // before 'd'. The kept text is the damaged one, and the new Log.TXT holds the sound lines.
    ASSERT_EQ(names.size(), 4u) << r.out;
    EXPECT_TRUE(std::regex_match(names[2], std::regex(R"(Log\.damaged-\d{8}-\d{6}\.SCH)")))
        << names[2];
    EXPECT_EQ(names[3], std::filesystem::path(names[2]).replace_extension(".TXT").string());
    EXPECT_EQ(readFile(folder / names[2]), schema);
    EXPECT_EQ(readFile(folder / names[3]), text);
    EXPECT_EQ(readFile(table), soundLines);
    EXPECT_EQ(runCli({"check", table}).exitCode, 0);
    EXPECT_EQ(dumpRows(table), without(rows, {1}));
}

// An appender that saved the end of the file in its journal, wrote a whole line and was
// killed: an in-place rebuild holds the lines of before the append, and keeps the journal
// with the damaged files.
TEST(CheckText, RebuildInPlaceRollsBackAKilledAppendFirst) {
    TempFolder folder;
    const auto table = folder / "Log.TXT";
    auto r = runCli({"sample", table.string(), "--rows", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string sound = readFile(table);
    const std::string firstLine = sound.substr(0, sound.find("\r\n") + 2);
    {
        auto& fs = errlog::engine::osFileSystem();
        auto file = fs.open(table, errlog::engine::FileAccess::ReadWrite);
        errlog::engine::RollbackJournal journal(fs, folder / "Log.TXT.jnl");
        // The saved range starts at the old end of the file, covers the length of the appended
        // line, and is flushed before the append.
        journal.preserve(*file, sound.size(), firstLine.size());
        journal.flush();
        file->write(sound.size(), std::span(reinterpret_cast<const std::uint8_t*>(firstLine.data()),
                                            firstLine.size()));
    }
    const std::string journal = readFile(folder / "Log.TXT.jnl");
    ASSERT_FALSE(journal.empty());

    r = runCli({"rebuild", table.string(), "--in-place"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Rebuilt " + table.string() + ": 3 rows."), std::string::npos) << r.out;
    // Rolled back first, the rebuilt file equals the sound one byte for byte.
    EXPECT_EQ(readFile(table), sound);
    const auto names = filesIn(folder.path());
    // Five files, the journal among the kept ones; a name sorts before the same name with an added
    // suffix, so the kept text comes before the kept journal.
    ASSERT_EQ(names.size(), 5u) << r.out;
    EXPECT_TRUE(std::regex_match(names[4], std::regex(R"(Log\.damaged-\d{8}-\d{6}\.TXT\.jnl)")))
        << names[4];
    EXPECT_EQ(readFile(folder / names[4]), journal);
    EXPECT_EQ(readFile(folder / names[3]), sound + firstLine);
}

}  // namespace

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "engine/session.h"

using namespace errlog::cli::test;
namespace engine = errlog::engine;

namespace {

const std::string kFixtures = ERRLOG_FIXTURES_DIR;

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Reads RFC 4180 text strictly: every record ends in CRLF, quotes only around whole fields.
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '"') {
            for (++i;; ++i) {
                if (i >= text.size()) throw std::runtime_error("unterminated quote");
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        ++i;
                    } else {
                        ++i;
                        break;
                    }
                } else {
                    field += text[i];
                }
            }
        } else {
            while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
                if (text[i] == '"') throw std::runtime_error("quote inside a bare field");
                field += text[i++];
            }
        }
        record.push_back(std::move(field));
        field.clear();
        if (i < text.size() && text[i] == ',') {
            ++i;
        } else if (text.compare(i, 2, "\r\n") == 0) {
            i += 2;
            records.push_back(std::move(record));
            record.clear();
        } else {
            throw std::runtime_error("record not ended by CRLF at " + std::to_string(i));
        }
    }
    if (!record.empty()) throw std::runtime_error("last record not ended by CRLF");
    return records;
}

std::vector<std::string> jsonLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

}  // namespace

TEST(Dump, CsvOfTheErrorLogFixtureHoldsEveryValueAndWholeMemos) {
    const auto r = runCli({"dump", kFixtures + "/paradox/pxlib/ERRLOG.DB"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto records = parseCsv(r.out);
    const std::vector<std::vector<std::string>> expected = {
        {"AppName", "Cas", "TickCount", "FormName", "ControlName", "SenderName", "ObjectName",
         "Operation", "ExceptObject", "BuildNo", "Error", "SenderProp"},
        {"Blagajna", "2024-01-15T08:30:00", "1234567", "frmGlavna", "btnShrani", "btnShrani",
         "tbRacuni", "Post", "EDatabaseError", "101", "Access violation at address 0040A1B2", ""},
        {"Blagajna", "2024-01-15T08:31:05", "-5", "frmGlavna", "btnShrani", "btnShrani", "tbRacuni",
         "Post", "EDatabaseError", "101", "Division by zero", "Left=10\r\nTop=20"},
        {"Skladisce", "1999-12-31T23:59:59", "0", "frmGlavna", "", "btnShrani", "tbRacuni", "Post",
         "EDatabaseError", "7", "", repeat("Caption=Shrani\r\nEnabled=True\r\n", 10)},
        {"Skladisce", "2000-02-29T00:00:01", "2147483647", "frmGlavna", "btnShrani", "btnShrani",
         "tbRacuni", "Post", "EDatabaseError", "-1", "Key violation",
         repeat("Items.Strings=(vrstica)\r\n", 200)},
        {"Porocila", "0001-01-01T00:00:00", "42", "frmGlavna", "btnShrani", "btnShrani", "tbRacuni",
         "Post", "EDatabaseError", "", "Table is read only", std::string(2048, 'X')},
    };
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(records[i], expected[i]) << i;
    EXPECT_EQ(r.out.rfind("AppName,Cas,TickCount,", 0), 0u);
    EXPECT_NE(r.out.find(",\"Left=10\r\nTop=20\"\r\n"), std::string::npos);
}

TEST(Dump, JsonOfTheTypesFixtureGivesEachKindItsJsonForm) {
    const auto r = runCli({"dump", kFixtures + "/paradox/pxlib/TYPES.DB", "--format", "json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> expected = {
        "[",
        R"({"Id":1,"Alpha":"Ljubljana","Date":"2024-01-15","Short":1,"Money":12.5,)"
        R"("Number":100.5,"Logical":true,"Time":"08:30:00","Stamp":"2024-01-15T08:30:00",)"
        R"("Bcd":1.23,"Bytes":"AQIDBA==","Memo":"short memo","Blob":null},)",
        R"({"Id":2,"Alpha":null,"Date":"1996-05-04","Short":-1,"Money":-7.25,"Number":-2,)"
        R"("Logical":false,"Time":"00:00:01","Stamp":"1996-05-04T00:00:01","Bcd":-1.23,)"
        R"("Bytes":"AAAAAQ==","Memo":null,)"
        R"("Blob":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJw=="},)",
        R"({"Id":3,"Alpha":"Z","Date":"0100-01-01","Short":256,"Money":0,"Number":null,)"
        R"("Logical":null,"Time":"23:59:59","Stamp":"0100-01-01T23:59:59","Bcd":0.00,)"
        R"("Bytes":null,"Memo":null,"Blob":null},)",
        R"({"Id":4,"Alpha":"abcdefghij","Date":"9999-12-31","Short":32767,"Money":1000000,)"
        R"("Number":0.3333333333333333,"Logical":true,"Time":"12:00:00",)"
        R"("Stamp":"9999-12-31T12:00:00","Bcd":12345.67,"Bytes":"/////w==","Memo":null,)"
        R"("Blob":null})",
        "]",
    };
    EXPECT_EQ(jsonLines(r.out), expected);
    EXPECT_EQ(r.out.back(), '\n');
}

TEST(Dump, JsonEscapesMemosAndGivesBlanksAsNull) {
    const auto r = runCli({"dump", kFixtures + "/paradox/pxlib/ERRLOG.DB", "--format=json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = jsonLines(r.out);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_NE(lines[1].find(R"("Error":"Access violation at address 0040A1B2","SenderProp":null})"),
              std::string::npos);
    EXPECT_NE(lines[2].find(R"("TickCount":-5,)"), std::string::npos);
    EXPECT_NE(lines[2].find(R"("SenderProp":"Left=10\r\nTop=20"})"), std::string::npos);
    EXPECT_NE(lines[3].find(R"("ControlName":null,)"), std::string::npos);
    EXPECT_NE(lines[5].find(R"({"AppName":"Porocila","Cas":"0001-01-01T00:00:00",)"),
              std::string::npos);
    EXPECT_NE(lines[5].find(R"("BuildNo":null,)"), std::string::npos);
}

TEST(Dump, QuotesAndEscapesAwkwardText) {
    TempFolder folder;
    const auto table = (folder / "AWKWARD.DB").string();
    engine::TableStructure s;
    s.codePage = 1250;
    for (auto [name, kind, size] : {std::tuple{"Name, full", engine::FieldKind::Alpha, 40},
                                    std::tuple{"Note", engine::FieldKind::Memo, 10},
                                    std::tuple{"Amount", engine::FieldKind::Number, 0}}) {
        engine::FieldDef f;
        f.name = name;
        f.kind = kind;
        f.size = size;
        s.fields.push_back(f);
    }
    {
        engine::Session session;
        session.createTable(table, "PARADOX", s);
        auto t = session.openTable(table, "PARADOX", engine::OpenMode::ReadWrite);
        const std::vector<engine::Row> rows = {
            {std::string("say \"hi\", ok"), std::string("tab\there\x01 and \x1f\r\nčšž\\/"), -0.5},
            {std::string("plain"), engine::Value{}, 1e21},
            {std::string("new\nline"), std::string("cr\ronly"), 0.1},
        };
        t->appendRows(rows);
    }
    const auto csv = runCli({"dump", table});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.out,
              "\"Name, full\",Note,Amount\r\n"
              "\"say \"\"hi\"\", ok\",\"tab\there\x01 and \x1f\r\nčšž\\/\",-0.5\r\n"
              "plain,,1e+21\r\n"
              "\"new\nline\",\"cr\ronly\",0.1\r\n");
    const auto json = runCli({"dump", table, "--format", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out,
              "[\n"
              R"({"Name, full":"say \"hi\", ok","Note":"tab\there\u0001 and \u001f\r\nčšž\\/",)"
              R"("Amount":-0.5},)"
              "\n"
              R"({"Name, full":"plain","Note":null,"Amount":1e+21},)"
              "\n"
              R"({"Name, full":"new\nline","Note":"cr\ronly","Amount":0.1})"
              "\n]\n");
}

TEST(Dump, EmptyTableGivesHeaderOnlyOrEmptyArray) {
    const auto table = kFixtures + "/paradox/engine/joins/paradox-ascii.db";
    const auto csv = runCli({"dump", table});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.out, "A\r\n");
    const auto json = runCli({"dump", table, "--format", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out, "[]\n");
}

TEST(Dump, EncryptedTableNeedsItsPassword) {
    const auto table = kFixtures + "/paradox/pxlib/SECRET.DB";
    const auto without = runCli({"dump", table});
    EXPECT_EQ(without.exitCode, 1);
    EXPECT_FALSE(without.err.empty());
    const auto with = runCli({"dump", table, "--password", "secret"});
    ASSERT_EQ(with.exitCode, 0) << with.err;
    EXPECT_EQ(with.out, "Id,Text\r\n1,Prva vrstica\r\n2,Druga vrstica\r\n3,Zadnja\r\n");
}

namespace {

// How the table stores an int32 (dates, times) and a double (timestamps): big-endian, the
// sign bit flipped, negative doubles inverted whole.
std::string storedInt32(std::int32_t value) {
    const auto raw = static_cast<std::uint32_t>(value) ^ 0x80000000u;
    return {static_cast<char>(raw >> 24), static_cast<char>(raw >> 16), static_cast<char>(raw >> 8),
            static_cast<char>(raw)};
}

std::string storedDouble(double value) {
    auto raw = std::bit_cast<std::uint64_t>(value);
    raw = raw >> 63 ? ~raw : raw | std::uint64_t{1} << 63;
    std::string bytes;
    for (int shift = 56; shift >= 0; shift -= 8) bytes += static_cast<char>(raw >> shift);
    return bytes;
}

// Overwrites the one place the file holds `stored`, as damage would.
void damage(const std::string& file, const std::string& stored, const std::string& with) {
    std::string bytes = readFile(file);
    const auto at = bytes.find(stored);
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(bytes.find(stored, at + 1), std::string::npos);
    bytes.replace(at, with.size(), with);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

engine::FieldDef field(const std::string& name, engine::FieldKind kind, int size = 0) {
    engine::FieldDef f;
    f.name = name;
    f.kind = kind;
    f.size = size;
    return f;
}

void createTable(const std::string& table, const std::vector<engine::FieldDef>& fields,
                 const std::vector<engine::Row>& rows) {
    engine::TableStructure s;
    s.codePage = 1250;
    s.fields = fields;
    engine::Session session;
    session.createTable(table, "PARADOX", s);
    session.openTable(table, "PARADOX", engine::OpenMode::ReadWrite)->appendRows(rows);
}

const double kMsPerDay = 86'400'000.0;

}  // namespace

TEST(Dump, ImpossibleDatesAndTimesAreBlankAndNamedAndTheRestIsWritten) {
    TempFolder folder;
    const auto table = (folder / "DAMAGED.DB").string();
    const auto day = engine::daysFromCivil(2024, 1, 15);
    const auto stamp = [&](int ms) { return engine::Timestamp{day * kMsPerDay + ms}; };
    createTable(
        table,
        {field("Name", engine::FieldKind::Alpha, 10), field("Cas", engine::FieldKind::Timestamp),
         field("Day", engine::FieldKind::Date), field("At", engine::FieldKind::Time)},
        {
            {std::string("a"), stamp(1000), engine::Date{day}, engine::TimeOfDay{1000}},
            {std::string("b"), stamp(2000), engine::Date{day + 1}, engine::TimeOfDay{2000}},
            {std::string("c"), stamp(3000), engine::Date{day + 2}, engine::TimeOfDay{3000}},
            {std::string("d"), stamp(4000), engine::Date{engine::daysFromCivil(-1, 12, 31)},
             engine::TimeOfDay{4000}},
        });
    damage(table, storedDouble(stamp(2000).ms),
           storedDouble(std::numeric_limits<double>::quiet_NaN()));
    damage(table, storedDouble(stamp(3000).ms), storedDouble(-1.685e308));
    damage(table, storedInt32(day + 2), storedInt32(200'000'000));
    damage(table, storedInt32(3000), storedInt32(-469'762'048));

    const std::string named =
        "errlog: row 2, field Cas: Corrupt date or time value.\n"
        "errlog: row 3, field Cas: Corrupt date or time value.\n"
        "errlog: row 3, field Day: Corrupt date or time value.\n"
        "errlog: row 3, field At: Corrupt date or time value.\n";
    const auto csv = runCli({"dump", table});
    EXPECT_EQ(csv.exitCode, 1);
    EXPECT_EQ(csv.err, named);
    EXPECT_EQ(csv.out,
              "Name,Cas,Day,At\r\n"
              "a,2024-01-15T00:00:01,2024-01-15,00:00:01\r\n"
              "b,,2024-01-16,00:00:02\r\n"
              "c,,,\r\n"
              "d,2024-01-15T00:00:04,-0001-12-31,00:00:04\r\n");
    const auto json = runCli({"dump", table, "--format", "json"});
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_EQ(json.err, named);
    EXPECT_EQ(jsonLines(json.out)[3], R"({"Name":"c","Cas":null,"Day":null,"At":null},)");
    EXPECT_EQ(jsonLines(json.out)[4],
              R"({"Name":"d","Cas":"2024-01-15T00:00:04","Day":"-0001-12-31","At":"00:00:04"})");
}

// A table this long is read by two handles of the engine, a chunk of rows each in turn, on
// a machine with two cores: the text is the same as one handle's would be.
TEST(Dump, ALongTableIsWrittenWholeAndInOrder) {
    TempFolder folder;
    const auto table = (folder / "LONG.DB").string();
    std::vector<engine::Row> rows;
    std::string expected = "N,Note\r\n";
    for (int i = 0; i < 20'000; ++i) {
        // Every third memo is too long for the record and is kept in the .MB.
        const auto note = "note " + std::to_string(i) + std::string(i % 3 == 0 ? 40 : 0, 'm');
        rows.push_back({std::int64_t{i}, note});
        expected += std::to_string(i) + "," + note + "\r\n";
    }
    createTable(table,
                {field("N", engine::FieldKind::Long), field("Note", engine::FieldKind::Memo, 10)},
                rows);
    const auto r = runCli({"dump", table});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out == expected) << r.out.size() << " bytes against " << expected.size();
}

// Under a process runner that ignores SIGPIPE a write to a closed output fails: the dump
// stops there, and does not read on to the end (where it would name the damaged last row).
TEST(Dump, StopsAtTheFirstWriteThatFails) {
    TempFolder folder;
    const auto table = (folder / "LONG.DB").string();
    std::vector<engine::Row> rows;
    for (int i = 0; i < 3000; ++i) rows.push_back({std::string(250, 'x'), engine::TimeOfDay{i}});
    createTable(
        table, {field("Text", engine::FieldKind::Alpha, 250), field("At", engine::FieldKind::Time)},
        rows);
    damage(table, storedInt32(2999), storedInt32(-1));
    for (const char* format : {"csv", "json"}) {
        const auto r = runCliWithClosedOutput({"dump", table, "--format", format});
        EXPECT_EQ(r.exitCode, 1) << format;
        EXPECT_EQ(r.err, "errlog: cannot write to standard output\n") << format;
    }
}

// A terminal would act on control characters in the text: there CSV shows them escaped, as
// JSON writes them; into a file or a pipe it keeps every byte.
TEST(Dump, CsvOnATerminalEscapesControlCharacters) {
    TempFolder folder;
    const auto table = (folder / "CONTROLS.DB").string();
    createTable(
        table,
        {field("Name\x1b[2J", engine::FieldKind::Alpha, 40),
         field("Note", engine::FieldKind::Memo, 10)},
        {{std::string("say \"hi\", ok"), std::string("tab\there\x01 \x1b]0;x\x07\r\nčšž\\/")},
         {std::string("new\nline"), std::string("cr\ronly\x7f")}});
    const auto shown = runCliOnTerminal({"dump", table});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(shown.out,
              "Name\\u001b[2J,Note\r\n"
              "\"say \"\"hi\"\", ok\",tab\\there\\u0001 \\u001b]0;x\\u0007\\r\\nčšž\\/\r\n"
              "new\\nline,cr\\ronly\\u007f\r\n");
    const auto piped = runCli({"dump", table});
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out,
              "Name\x1b[2J,Note\r\n"
              "\"say \"\"hi\"\", ok\",\"tab\there\x01 \x1b]0;x\x07\r\nčšž\\/\"\r\n"
              "\"new\nline\",\"cr\ronly\x7f\"\r\n");
}

// Changing text tables: appends, changes in place, the refusals, the lock and crash safety.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/engine_error.h"
#include "engine/support/fault_file_system.h"
#include "engine/text/text_table.h"
#include "text_testing.h"

namespace errlog::engine::text {
namespace {

using namespace texttest;

const std::string kFixedSchema =
    "[T]\r\nFILETYPE = FIXED\r\nCHARSET = cp1250\r\nField1 = Name,CHAR,6,0,0\r\n"
    "Field2 = N,LONGINT,4,0,6\r\nField3 = When,TIMESTAMP,23,0,10\r\nField4 = Ok,BOOL,1,0,33\r\n"
    "Field5 = F,FLOAT,7,2,34\r\nField6 = D,DATE,10,0,41\r\nField7 = T,TIME,12,0,51\r\n";
const std::string kVaryingSchema =
    "[T]\r\nFILETYPE = VARYING\r\nCHARSET = cp1250\r\nDELIMITER = \"\r\nSEPARATOR = ,\r\n"
    "Field1 = Name,CHAR,6,0,0\r\nField2 = N,LONGINT,4,0,6\r\nField3 = When,TIMESTAMP,23,0,10\r\n";

Row fullRow() {
    const auto day = daysFromCivil(2024, 3, 5);
    return {std::string("Žan"),
            std::int64_t{-12},
            Timestamp{day * 86'400'000.0 + 3'723'004},
            true,
            2.5,
            Date{day},
            TimeOfDay{45'296'000}};
}

TEST(TextWrite, FixedAppendWritesPaddedColumnsInTheCodePageWithCrLf) {
    TempFolder folder;
    const auto path = writeTable(folder, "T", kFixedSchema, "");
    auto table = openText(path);
    table->appendRows(std::vector<Row>{fullRow(), Row{std::string("b")}});
    EXPECT_EQ(readFile(path),
              "\x8E"
              "an    -1203/05/2024 01:02:03.004T   2.5003/05/2024    12:34:56\r\n"
              "b" +
                  std::string(62, ' ') + "\r\n");
    EXPECT_EQ(table->rowCount(), 2u);
    EXPECT_EQ(table->row(0), fullRow());
    table.reset();
    EXPECT_EQ(openText(path)->row(0), fullRow());
}

TEST(TextWrite, VaryingAppendEnclosesTextOnly) {
    TempFolder folder;
    const auto path = writeTable(folder, "T", kVaryingSchema, "");
    auto table = openText(path);
    const Row row = {std::string("a,b"), std::int64_t{7},
                     Timestamp{daysFromCivil(2024, 1, 2) * 86'400'000.0}};
    table->append(row);
    table->append(Row{{}, {}, {}});
    EXPECT_EQ(readFile(path), "\"a,b\",7,01/02/2024 00:00:00\r\n,,\r\n");
    EXPECT_EQ(table->row(0), row);
    EXPECT_EQ(table->row(1), (Row{{}, {}, {}}));
}

TEST(TextWrite, AppendEndsAnUnendedLastLineAndReplacesCtrlZ) {
    const std::pair<std::string, std::string> cases[] = {
        {"\"a\",1,", "\"a\",1,\r\n\"b\",2,\r\n"},
        {"\"a\",1,\n\x1A", "\"a\",1,\n\"b\",2,\r\n"},
        {"\"a\",1,\x1A\x1A", "\"a\",1,\r\n\"b\",2,\r\n"},
    };
    for (const auto& [before, after] : cases) {
        TempFolder folder;
        const auto path = writeTable(folder, "T", kVaryingSchema, before);
        auto table = openText(path);
        EXPECT_EQ(table->rowCount(), 1u);
        table->append(Row{std::string("b"), std::int64_t{2}, {}});
        EXPECT_EQ(readFile(path), after);
        EXPECT_EQ(table->rowCount(), 2u);
        EXPECT_EQ(table->row(1)[0], Value{std::string("b")});
    }
}

TEST(TextWrite, RefusedValuesNameTheFieldAndWriteNothing) {
    struct Case {
        const std::string* schema;
        Row row;
        std::uint16_t code;
        std::string field;
    } cases[] = {
        {&kFixedSchema, {std::string("toolong")}, code::ValueTooLong, "Name"},
        {&kFixedSchema, {std::string("a\r\nb")}, code::InvalidParameter, "Name"},
        {&kFixedSchema, {std::string("日本")}, code::NotInCodePage, "Name"},
        {&kFixedSchema, {{}, std::int64_t{12345}}, code::ValueTooLong, "N"},
        {&kFixedSchema, {{}, std::int64_t{1} << 40}, code::InvalidParameter, "N"},
        {&kFixedSchema, {{}, std::string("1")}, code::InvalidParameter, "N"},
        {&kFixedSchema, {{}, {}, {}, {}, 123456.0}, code::ValueTooLong, "F"},
        {&kVaryingSchema, {std::string("say \"x\"")}, code::InvalidParameter, "Name"},
        {&kVaryingSchema, {std::string("a\nb")}, code::InvalidParameter, "Name"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const auto path = writeTable(folder, "T", *c.schema, "");
        auto table = openText(path);
        std::uint16_t code = 0;
        const auto message = errorOf(
            [&] {
                table->appendRows(std::vector<Row>{Row{std::string("ok")}, c.row});
            },
            &code);
        SCOPED_TRACE(message);
        EXPECT_EQ(code, c.code);
        EXPECT_NE(message.find("Field: " + c.field), std::string::npos);
        EXPECT_EQ(readFile(path), "");
        EXPECT_EQ(table->rowCount(), 0u);
    }
}

TEST(TextWrite, FixedUpdateKeepsTheLineAndItsNeighbours) {
    TempFolder folder;
    const std::string schema =
        "[T]\nFILETYPE = FIXED\nField1 = A,CHAR,4,0,0\nField2 = N,NUMBER,3,0,4\n";
    // The second line was written with its trailing blanks left off, the third holds more.
    const auto path = writeTable(folder, "T", schema, "aaaa  1\r\nbb\r\ncccc  3 rest\n");
    auto table = openText(path);
    EXPECT_EQ(table->lockRow(2), (Row{std::string("cccc"), std::int64_t{3}}));
    EXPECT_EQ(table->updateRow(2, Row{std::string("x"), std::int64_t{-42}}), 2u);
    EXPECT_EQ(table->updateRow(1, Row{std::string("y")}), 1u);
    EXPECT_EQ(readFile(path), "aaaa  1\r\ny \r\nx   -42 rest\n");
    EXPECT_EQ(table->row(2), (Row{std::string("x"), std::int64_t{-42}}));
    std::uint16_t code = 0;
    const auto message = errorOf([&] { table->updateRow(1, Row{std::string("yyy")}); }, &code);
    EXPECT_EQ(code, code::ValueTooLong);
    EXPECT_NE(message.find("Field: A"), std::string::npos) << message;
    EXPECT_EQ(readFile(path), "aaaa  1\r\ny \r\nx   -42 rest\n");
}

TEST(TextWrite, ChangesByPlaceFindTheirLineFromTheEnd) {
    TempFolder folder;
    const std::string schema =
        "[T]\nFILETYPE = FIXED\nField1 = A,CHAR,4,0,0\nField2 = N,NUMBER,3,0,4\n";
    const auto path = writeTable(folder, "T", schema, "aaaa  1\r\nbb\r\ncccc  3");
    auto table = openText(path);
    const auto last = table->lastPlace();
    ASSERT_EQ(last, 13u);
    EXPECT_EQ(table->updateRowAt(*last, Row{std::string("x"), std::int64_t{-4}}), 13u);
    // A new row goes after the last line, which is ended first; its place is its line's.
    EXPECT_EQ(table->insertRowAt(0, Row{std::string("new"), std::int64_t{5}}), 22u);
    EXPECT_EQ(readFile(path), "aaaa  1\r\nbb\r\nx    -4\r\nnew   5\r\n");
    EXPECT_EQ(table->rowAt(22), (Row{std::string("new"), std::int64_t{5}}));
    std::uint16_t code = 0;
    errorOf([&] { table->deleteRowAt(0); }, &code);
    EXPECT_EQ(code, code::NotSupported);
}

TEST(TextWrite, VaryingChangesAndDeletesAreRefusedAndInsertsGoToTheEnd) {
    TempFolder folder;
    const std::string data = "\"a\",1,\r\n\"b\",2,\r\n";
    const auto path = writeTable(folder, "T", kVaryingSchema, data);
    auto table = openText(path);
    std::uint16_t code = 0;
    auto message = errorOf([&] { table->lockRow(0); }, &code);
    EXPECT_EQ(code, code::NotSupported);
    EXPECT_NE(
        message.find("Rows of a VARYING text table cannot be changed or deleted, only added."),
        std::string::npos);
    errorOf([&] { table->updateRow(0, Row{std::string("z")}); }, &code);
    EXPECT_EQ(code, code::NotSupported);
    message = errorOf([&] { table->deleteRow(0); }, &code);
    EXPECT_EQ(code, code::NotSupported);
    EXPECT_NE(message.find("Rows of a text table cannot be deleted."), std::string::npos);
    EXPECT_EQ(readFile(path), data);
    EXPECT_EQ(table->insertRow(0, Row{std::string("c")}), 2u);
    EXPECT_EQ(table->row(2)[0], Value{std::string("c")});

    const auto fixed =
        writeTable(folder, "F", "[F]\nFILETYPE = FIXED\nField1 = A,CHAR,1,0,0\n", "a\r\n");
    errorOf([&] { openText(fixed)->deleteRow(0); }, &code);
    EXPECT_EQ(code, code::NotSupported);
    EXPECT_EQ(readFile(fixed), "a\r\n");
}

TEST(TextWrite, ReadOnlyOpensAndUnknownTypesRefuseWriting) {
    TempFolder folder;
    const auto path =
        writeTable(folder, "T", "[T]\nFILETYPE = FIXED\nField1 = A,MEMO,4,0,0\n", "abcd\r\n");
    std::uint16_t code = 0;
    const auto message = errorOf([&] { openText(path); }, &code);
    EXPECT_EQ(code, code::TableReadOnly);
    EXPECT_NE(message.find("field A has type MEMO"), std::string::npos) << message;
    auto table = openText(path, OpenMode::ReadOnly);
    EXPECT_EQ(table->row(0)[0], Value{std::string("abcd")});
    errorOf([&] { table->append(Row{}); }, &code);
    EXPECT_EQ(code, code::TableReadOnly);
}

TEST(TextWrite, AnOpenTableIsInUseForEveryOtherOpener) {
    TempFolder folder;
    const auto path = writeTable(folder, "T", kVaryingSchema, "\"a\",1,\r\n");
    auto table = openText(path, OpenMode::ReadOnly);
    for (const auto mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
        std::uint16_t code = 0;
        const auto message = errorOf([&] { openText(path, mode); }, &code);
        EXPECT_EQ(code, code::TableInUse);
        EXPECT_NE(message.find(path.string()), std::string::npos) << message;
    }
    // Another process too.
    const pid_t child = fork();
    if (child == 0) {
        try {
            openText(path, OpenMode::ReadOnly);
        } catch (const EngineError& e) {
            _exit(e.code() == code::TableInUse ? 0 : 1);
        }
        _exit(2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    table.reset();
    EXPECT_EQ(openText(path)->rowCount(), 1u);
}

TEST(TextWrite, AnAppendCutShortLeavesTheTableAsBefore) {
    const std::string before = "\"a\",1,";  // no line end: the append must add one first
    const std::vector<Row> rows = {Row{std::string("b"), std::int64_t{2}, {}},
                                   Row{std::string("c"), std::int64_t{3}, {}}};
    // Fail each write or sync in turn, then lose what was not synced.
    for (std::uint64_t n = 1;; ++n) {
        TempFolder folder;
        const auto path = writeTable(folder, "T", kVaryingSchema, before);
        testing::FaultFileSystem fs;
        fs.failAt(n);
        bool failed = false;
        {
            auto table = openText(path, OpenMode::ReadWrite, &fs);
            try {
                table->appendRows(rows);
            } catch (const EngineError&) {
                failed = true;
            }
        }
        fs.powerLoss();
        auto table = openText(path);
        SCOPED_TRACE("failing operation " + std::to_string(n));
        // Before or after, never a part: a failure once the lines are on disk (the journal's
        // removal) may leave them there.
        const auto count = table->rowCount();
        ASSERT_TRUE(count == 1 || count == 3) << count;
        EXPECT_TRUE(failed || count == 3);
        EXPECT_EQ(table->row(0)[0], Value{std::string("a")});
        if (count == 3) {
            EXPECT_EQ(table->row(2)[0], Value{std::string("c")});
        }
        EXPECT_FALSE(std::filesystem::exists(TextTable::journalFor(path)));
        if (!failed) break;
    }
}

TEST(TextWrite, CreatedTableReadsBackWhatWasAppended) {
    TempFolder folder;
    TableStructure s;
    s.codePage = 1250;
    s.fields = {{"Ime", FieldKind::Alpha, 6, {}},      {"N", FieldKind::Long, 0, {}},
                {"When", FieldKind::Timestamp, 0, {}}, {"Ok", FieldKind::Logical, 0, {}},
                {"F", FieldKind::Number, 0, {}},       {"D", FieldKind::Date, 0, {}},
                {"T", FieldKind::Time, 0, {}},         {"S", FieldKind::Short, 0, {}}};
    const auto path = folder / "new.txt";
    TextDriver().create(path, s, osFileSystem());
    EXPECT_TRUE(std::filesystem::exists(folder / "new.sch"));
    Row row = fullRow();
    row[0] = std::string("Čuk");
    row.push_back(std::int64_t{-32767});
    openText(path)->append(row);
    EXPECT_EQ(openText(path)->row(0), row);
    std::uint16_t code = 0;
    errorOf([&] { TextDriver().create(path, s, osFileSystem()); }, &code);
    EXPECT_EQ(code, code::InvalidParameter);
    s.keyFieldCount = 1;
    errorOf([&] { TextDriver().create(folder / "keyed.txt", s, osFileSystem()); }, &code);
    EXPECT_EQ(code, code::InvalidParameter);
    s.keyFieldCount = 0;
    s.fields.push_back({"Memo", FieldKind::Memo, 10, {}});
    errorOf([&] { TextDriver().create(folder / "memo.txt", s, osFileSystem()); }, &code);
    EXPECT_EQ(code, code::UnsupportedFieldType);
}

}  // namespace
}  // namespace errlog::engine::text

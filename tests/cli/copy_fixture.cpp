#include "copy_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/session.h"

namespace errlog::cli::test {

namespace {

using engine::FieldKind;

struct Column {
    const char* name;
    FieldKind kind;
    int size;
    bool numeric;  // compared by value
};

const Column kColumns[] = {
    {"Text", FieldKind::Alpha, 30, false},     {"Day", FieldKind::Date, 0, false},
    {"Small", FieldKind::Short, 0, false},     {"Whole", FieldKind::Long, 0, false},
    {"Price", FieldKind::Money, 0, true},      {"Ratio", FieldKind::Number, 0, true},
    {"Done", FieldKind::Logical, 0, false},    {"Note", FieldKind::Memo, 10, false},
    {"Blob", FieldKind::Binary, 10, false},    {"At", FieldKind::Time, 0, false},
    {"Stamp", FieldKind::Timestamp, 0, false}, {"Exact", FieldKind::Bcd, 2, true},
    {"Raw", FieldKind::Bytes, 4, false},
};

engine::Timestamp stamp(int y, unsigned m, unsigned d, int ms) {
    return {static_cast<double>(engine::daysFromCivil(y, m, d)) * 86'400'000.0 + ms};
}

}  // namespace

KindsTable writeKindsTable(const std::filesystem::path& dataFile) {
    engine::TableStructure structure;
    structure.codePage = 1250;
    for (const auto& c : kColumns) {
        engine::FieldDef field;
        field.name = c.name;
        field.kind = c.kind;
        field.size = c.size;
        structure.fields.push_back(field);
    }
    const engine::Row full = {
        std::string("Žaba \"škoda\" \\ tab\there"),
        engine::Date{engine::daysFromCivil(2024, 2, 29)},
        std::int64_t{-32000},
        std::int64_t{2'000'000'000},
        1234.56,
        -0.1,
        true,
        std::string("line 1\r\nline 2\n\ttabbed \\N not null"),
        engine::Bytes{0x00, 0x0A, 0xFF, 0x5C},
        engine::TimeOfDay{(8 * 3600 + 30 * 60) * 1000 + 125},
        stamp(2023, 12, 31, (23 * 3600 + 59 * 60 + 59) * 1000),
        engine::Decimal{"-12.50"},
        engine::Bytes{0x01, 0x02, 0x03, 0x04},
    };
    const std::vector<std::string> fullText = {"Žaba \"škoda\" \\ tab\there",
                                               "2024-02-29",
                                               "-32000",
                                               "2000000000",
                                               "1234.56",
                                               "-0.1",
                                               "T",
                                               "line 1\r\nline 2\n\ttabbed \\N not null",
                                               "000AFF5C",
                                               "08:30:00.125",
                                               "2023-12-31 23:59:59",
                                               "-12.5",
                                               "01020304"};
    const engine::Row blank(std::size(kColumns));
    const std::vector<std::string> blankText(std::size(kColumns), "NULL");
    engine::Row other = full;
    other[0] = std::string("");
    other[2] = std::int64_t{0};
    other[5] = 1e300;
    other[6] = false;
    other[11] = engine::Decimal{"0.01"};
    auto otherText = fullText;
    otherText[0] = "NULL";  // Paradox keeps no empty text apart from blank
    otherText[2] = "0";
    otherText[5] = "1e300";
    otherText[6] = "F";
    otherText[11] = "0.01";

    KindsTable table;
    table.rows = {full, blank, other, full};
    table.expected = {fullText, blankText, otherText, fullText};
    engine::Session session;
    session.createTable(dataFile.string(), "PARADOX", structure);
    auto written = session.openTable(dataFile.string(), "PARADOX", engine::OpenMode::ReadWrite);
    written->appendRows(table.rows);
    return table;
}

std::string kindsSelectList(bool postgres) {
    std::string list;
    for (const auto& c : kColumns) {
        const std::string column = std::string("\"") + c.name + "\"";
        std::string text;
        if (c.kind == FieldKind::Logical)
            text = "CASE WHEN " + column + " THEN 'T' ELSE 'F' END";
        else if (c.kind == FieldKind::Binary || c.kind == FieldKind::Bytes)
            text = postgres ? "upper(encode(" + column + ", 'hex'))" : "hex(" + column + ")";
        else if (c.numeric && !postgres)
            text = "printf('%!.17g', " + column + ")";
        else
            text = postgres ? column + "::text" : column;
        list += (list.empty() ? "" : ", ") + std::string("CASE WHEN ") + column +
                " IS NULL THEN 'NULL' ELSE " + text + " END";
    }
    return list;
}

std::vector<std::vector<std::string>> splitRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\x1e', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line == "\n" || line.empty()) continue;
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (std::size_t sep; (sep = line.find('\x1f', from)) != std::string::npos; from = sep + 1)
            fields.push_back(line.substr(from, sep - from));
        fields.push_back(line.substr(from));
        rows.push_back(fields);
    }
    return rows;
}

void expectSameRows(std::vector<std::vector<std::string>> got,
                    std::vector<std::vector<std::string>> expected) {
    ASSERT_EQ(got.size(), expected.size());
    // Numbers as the database writes them, parsed, so "1e+300" and "1e300" agree.
    auto normal = [](std::vector<std::vector<std::string>>& rows) {
        for (auto& row : rows)
            for (std::size_t f = 0; f < row.size() && f < std::size(kColumns); ++f)
                if (kColumns[f].numeric && row[f] != "NULL") {
                    char exact[64];
                    std::snprintf(exact, sizeof exact, "%a", std::strtod(row[f].c_str(), nullptr));
                    row[f] = exact;
                }
        std::sort(rows.begin(), rows.end());
    };
    normal(got);
    normal(expected);
    EXPECT_EQ(got, expected);
}

}  // namespace errlog::cli::test

// Tables written by our engine, read back with pxlib as an independent reader.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <thread>

#include "../engine/paradox/edit_model.h"
#include "cli/sample_log.h"
#include "engine/session.h"
#include "pxlib_reader.h"
#include "temp_folder.h"

namespace engine = errlog::engine;
using engine::FieldKind;
using engine::Value;
using errlog::interop::PxlibReader;

namespace {

using errlog::interop::TempFolder;

// A BCD text in one form: no leading zeros, no trailing fraction zeros, no bare point.
std::string canonicalDecimal(std::string text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.erase(0, 1);
    }
    auto point = text.find('.');
    if (point != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    while (text.size() > 1 && text[0] == '0' && text[1] != '.') text.erase(0, 1);
    if (text.empty() || text == "0") return "0";
    return (negative ? "-" : "") + text;
}

engine::Bytes withoutTrailingZeros(engine::Bytes b) {
    while (!b.empty() && b.back() == 0) b.pop_back();
    return b;
}

std::string shown(const Value& v) {
    if (engine::isBlank(v)) return "(blank)";
    if (const auto* b = std::get_if<engine::Bytes>(&v)) {
        const engine::Bytes start(b->begin(), b->begin() + std::min<std::size_t>(b->size(), 16));
        return std::to_string(b->size()) + " bytes " + engine::plainText(start) + "...";
    }
    auto text = engine::plainText(v);
    return text.size() > 80 ? text.substr(0, 80) + "... (" + std::to_string(text.size()) + ")"
                            : text;
}

engine::Bytes prefixed(std::uint8_t marker, const engine::Bytes& payload, std::size_t keep) {
    keep = std::min(keep, payload.size());
    const auto n = static_cast<std::uint32_t>(payload.size());
    engine::Bytes b(8 + keep);
    b[0] = 1;
    b[3] = marker;
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    std::copy_n(payload.begin(), keep, b.begin() + 8);
    return b;
}

// pxlib does not see blank doubles, long integers, dates and times: it decodes their zero bytes.
bool pxlibBlank(FieldKind kind, const Value& theirs) {
    switch (kind) {
        case FieldKind::Long:
        case FieldKind::AutoIncrement:
            return theirs == Value(std::int64_t{-2147483647 - 1});
        case FieldKind::Date:
            return theirs == Value(engine::Date{-2147483647 - 1});
        case FieldKind::Time:
            return theirs == Value(engine::TimeOfDay{-2147483647 - 1});
        case FieldKind::Number:
        case FieldKind::Money:
            return theirs == Value(0.0);
        case FieldKind::Timestamp:
            return theirs == Value(engine::Timestamp{0.0});
        default:
            return engine::isBlank(theirs);
    }
}

// Compares what both readers give for one field, allowing for the forms pxlib 0.6.8 hands out:
// blanks as above; BCD text without fixed decimals; Bytes zero-padded, and blank when the
// first byte is 0; OLE values with their 8-byte prefix; graphics with the prefix when they sit
// in a sub-allocated block, then cut 8 bytes short.
bool sameValue(FieldKind kind, const Value& ours, const Value& theirs) {
    if (engine::isBlank(ours)) return pxlibBlank(kind, theirs);
    if (engine::isBlank(theirs))
        return kind == FieldKind::Bytes && std::get<engine::Bytes>(ours).front() == 0;
    switch (kind) {
        case FieldKind::Bcd:
            return canonicalDecimal(std::get<engine::Decimal>(ours).text) ==
                   canonicalDecimal(std::get<engine::Decimal>(theirs).text);
        case FieldKind::Bytes:
            return withoutTrailingZeros(std::get<engine::Bytes>(ours)) ==
                   withoutTrailingZeros(std::get<engine::Bytes>(theirs));
        case FieldKind::Ole: {
            const auto& b = std::get<engine::Bytes>(ours);
            return theirs == Value(prefixed(2, b, b.size()));
        }
        case FieldKind::Graphic: {
            const auto& b = std::get<engine::Bytes>(ours);
            return ours == theirs ||
                   (b.size() + 8 <= 2048 && theirs == Value(prefixed(1, b, b.size() - 8)));
        }
        default:
            return ours == theirs;
    }
}

// Reads the table with the engine and with pxlib and compares every value. pxlib cannot read
// the BLOBs of an encrypted table: with a password those are left out.
void expectPxlibReadsTheSame(const std::filesystem::path& dataFile,
                             const std::string& password = "") {
    const bool withBlobs = password.empty();
    engine::Session session;
    session.registerPassword(password);
    auto table = session.openTable(dataFile.string(), "PARADOX", engine::OpenMode::ReadOnly);
    const auto& fields = table->info().structure.fields;
    auto blobFile = dataFile;
    blobFile.replace_extension(".MB");
    PxlibReader theirs(dataFile, withBlobs && std::filesystem::exists(blobFile) ? blobFile : "");
    EXPECT_EQ(theirs.codePage(), table->info().structure.codePage);
    ASSERT_EQ(theirs.fieldNames().size(), fields.size());
    for (std::size_t f = 0; f < fields.size(); ++f) {
        EXPECT_EQ(theirs.fieldNames()[f], fields[f].name);
        EXPECT_EQ(theirs.kinds()[f], fields[f].kind) << fields[f].name;
    }
    ASSERT_EQ(theirs.rowCount(), table->rowCount());
    for (std::uint32_t r = 0; r < table->rowCount(); ++r) {
        const auto ours = table->row(r);
        const auto pxlibRow = theirs.row(r);
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (!withBlobs && engine::isBlobKind(fields[f].kind)) continue;
            EXPECT_TRUE(sameValue(fields[f].kind, ours[f], pxlibRow[f]))
                << "row " << r << " field " << fields[f].name << ": engine " << shown(ours[f])
                << ", pxlib " << shown(pxlibRow[f]);
        }
    }
    auto errors = theirs.errors();
    // Without the .MB pxlib says so for every BLOB held there.
    if (!withBlobs) std::erase(errors, std::string("Could not read blob data."));
    EXPECT_EQ(errors, std::vector<std::string>{});
}

engine::FieldDef field(const char* name, FieldKind kind, int size = 0) {
    engine::FieldDef f;
    f.name = name;
    f.kind = kind;
    f.size = size;
    return f;
}

engine::TableStructure everyKind() {
    engine::TableStructure s;
    s.codePage = 1250;
    s.blockSizeKiB = 4;
    s.fields = {field("Id", FieldKind::AutoIncrement),
                field("Naziv", FieldKind::Alpha, 20),
                field("Datum", FieldKind::Date),
                field("Kratko", FieldKind::Short),
                field("Dolgo", FieldKind::Long),
                field("Znesek", FieldKind::Money),
                field("Število", FieldKind::Number),
                field("Da", FieldKind::Logical),
                field("Opomba", FieldKind::Memo, 10),
                field("Dvojiško", FieldKind::Binary, 5),
                field("Oblika", FieldKind::FormattedMemo, 0),
                field("Ole", FieldKind::Ole, 0),
                field("Slika", FieldKind::Graphic, 0),
                field("Ura", FieldKind::Time),
                field("Čas", FieldKind::Timestamp),
                field("Decimalno", FieldKind::Bcd, 2),
                field("Bajti", FieldKind::Bytes, 6)};
    return s;
}

engine::Bytes pattern(std::size_t size, unsigned seed) {
    engine::Bytes b(size);
    for (std::size_t i = 0; i < size; ++i)
        b[i] = static_cast<std::uint8_t>((i * 31 + seed * 7 + 1) & 0xFF);
    return b;
}

std::string memoText(std::size_t size, unsigned seed) {
    static const std::string words[] = {"napaka ", "čšž ", "Đurđa ", "ćevap ", "line\r\n"};
    std::string text;
    while (text.size() < size) text += words[(text.size() + seed) % 5];
    // Cut back to whole characters of about the wanted size.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
        text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    return text;
}

std::vector<engine::Row> everyKindRows() {
    const double day = 86400000.0;
    std::vector<engine::Row> rows = {
        {std::int64_t{1}, std::string("Blagajna"), engine::Date{engine::daysFromCivil(2024, 1, 15)},
         std::int64_t{1}, std::int64_t{123456}, 12.5, 100.25, true, std::string("kratko"),
         pattern(3, 1), pattern(10, 2), pattern(20, 3), pattern(30, 4), engine::TimeOfDay{30600000},
         engine::Timestamp{engine::daysFromCivil(2024, 1, 15) * day + 30600000},
         engine::Decimal{"1.23"}, pattern(6, 5)},
        {std::int64_t{2}, std::string("čšžćđČŠŽĆĐčšžćđČŠŽĆĐ"),
         engine::Date{engine::daysFromCivil(100, 1, 1)}, std::int64_t{-32767},
         std::int64_t{-2147483647}, -0.01, -1e300, false, memoText(3000, 1), pattern(2048, 6),
         pattern(2049, 7), pattern(100, 8), pattern(5000, 9), engine::TimeOfDay{0},
         engine::Timestamp{engine::daysFromCivil(100, 1, 1) * day}, engine::Decimal{"-12345.67"},
         engine::Bytes{0xFF, 0x00, 0x01}},
        {std::int64_t{3}, Value{}, Value{}, Value{}, Value{}, Value{}, Value{}, Value{}, Value{},
         Value{}, Value{}, Value{}, Value{}, Value{}, Value{}, Value{}, Value{}},
        {std::int64_t{4}, std::string("abcdefghijklmnopqrst"),
         engine::Date{engine::daysFromCivil(9999, 12, 31)}, std::int64_t{32767},
         std::int64_t{2147483647}, 1e6, 1.0 / 3, true, std::string("0123456789"), pattern(5, 10),
         pattern(1, 11), Value{}, pattern(240, 12), engine::TimeOfDay{86399999},
         engine::Timestamp{engine::daysFromCivil(9999, 12, 31) * day + 86399999},
         engine::Decimal{"0.00"}, engine::Bytes{0x7F}},
    };
    // Many more BLOBs of mixed sizes fill several sub-allocated blocks and single blocks.
    for (unsigned i = 5; i <= 80; ++i) {
        const auto memoSize = static_cast<std::size_t>((i * 157) % 2600);
        rows.push_back({std::int64_t{i}, std::string("Vrstica ") + std::to_string(i),
                        engine::Date{730000 + static_cast<std::int32_t>(i)}, std::int64_t{i} * -7,
                        std::int64_t{i} * 1000003, i * 0.5, -1.0 * i, i % 2 == 0,
                        memoText(memoSize, i), pattern((i * 53) % 3000, i), Value{}, Value{},
                        Value{}, engine::TimeOfDay{static_cast<std::int32_t>(i * 1000)},
                        engine::Timestamp{(730000 + i) * day + i},
                        engine::Decimal{std::to_string(i) + ".05"}, pattern(1 + i % 6, i)});
    }
    return rows;
}

}  // namespace

TEST(PxlibInterop, ReadsTheSampleLog) {
    for (const bool keyed : {false, true}) {
        TempFolder folder;
        const auto table = folder / (keyed ? "KEYED.DB" : "LOG.DB");
        engine::Session session;
        errlog::cli::SampleOptions options;
        options.rows = 600;
        options.seed = 11;
        options.keyed = keyed;
        ASSERT_TRUE(errlog::cli::writeSampleLog(session, table.string(), options));
        SCOPED_TRACE(keyed ? "keyed" : "unkeyed");
        expectPxlibReadsTheSame(table);
    }
}

TEST(PxlibInterop, ReadsALogOfTheLargestBlocks) {
    // Sample logs of more rows than 16 KiB blocks hold get 32 KiB ones.
    TempFolder folder;
    const auto table = folder / "BIG.DB";
    engine::Session session;
    auto structure = errlog::cli::sampleLogStructure(false);
    structure.blockSizeKiB = errlog::cli::kLargeSampleBlockKiB;
    session.createTable(table.string(), "PARADOX", structure);
    errlog::cli::SampleLogRows rows(5, false);
    std::vector<engine::Row> batch;
    for (int i = 0; i < 120; ++i) batch.push_back(rows.next());
    session.openTable(table.string(), "PARADOX", engine::OpenMode::ReadWrite)->appendRows(batch);
    expectPxlibReadsTheSame(table);
}

TEST(PxlibInterop, ReadsEveryFieldKind) {
    TempFolder folder;
    const auto table = folder / "VRSTE.DB";
    engine::Session session;
    session.createTable(table.string(), "PARADOX", everyKind());
    session.openTable(table.string(), "PARADOX", engine::OpenMode::ReadWrite)
        ->appendRows(everyKindRows());
    expectPxlibReadsTheSame(table);
}

TEST(PxlibInterop, ReadsAnEncryptedTableApartFromItsBlobs) {
    TempFolder folder;
    const auto table = folder / "TAJNO.DB";
    engine::Session session;
    auto structure = everyKind();
    structure.password = "geslo";
    session.createTable(table.string(), "PARADOX", structure);
    session.registerPassword("geslo");
    session.openTable(table.string(), "PARADOX", engine::OpenMode::ReadWrite)
        ->appendRows(everyKindRows());
    expectPxlibReadsTheSame(table, "geslo");
}

// Rows updated, inserted and deleted at random (blocks split and emptied, memos moved in the
// .MB, the .PX rewritten) still read the same with pxlib.
TEST(PxlibInterop, ReadsTablesAfterRandomChanges) {
    namespace edit = errlog::engine::paradox::edittest;
    for (const bool keyed : {false, true}) {
        SCOPED_TRACE(keyed ? "keyed" : "unkeyed");
        TempFolder folder;
        const auto path = folder / "CHANGED.DB";
        engine::Session session;
        session.createTable(path.string(), "PARADOX", edit::modelStructure(keyed));
        auto table = session.openTable(path.string(), "PARADOX", engine::OpenMode::ReadWrite);
        edit::Model model{keyed, {}};
        std::mt19937 rng(keyed ? 101 : 202);
        for (int step = 0; step < 250; ++step) {
            const auto op = edit::nextOp(rng, model, 150);
            edit::applyToModel(model, op);
            edit::applyToTable(*table, op);
        }
        table.reset();
        expectPxlibReadsTheSame(path);
        // Emptied blocks leave the chain, down to an empty table.
        const auto emptied = folder / "EMPTIED.DB";
        session.createTable(emptied.string(), "PARADOX", edit::modelStructure(keyed));
        table = session.openTable(emptied.string(), "PARADOX", engine::OpenMode::ReadWrite);
        table->appendRows(std::vector<engine::Row>(model.rows.begin(), model.rows.begin() + 40));
        for (std::uint32_t n = table->rowCount(); n > 0; --n) {
            table->deleteRow(n / 2);
            if (n % 10 == 0) expectPxlibReadsTheSame(emptied);
        }
        table.reset();
        expectPxlibReadsTheSame(emptied);
    }
}

// A writer killed part-way leaves a table pxlib reads once our next open has rolled back.
TEST(PxlibInterop, ReadsTablesAfterAWriterWasKilled) {
    namespace edit = errlog::engine::paradox::edittest;
    for (const bool keyed : {false, true}) {
        SCOPED_TRACE(keyed ? "keyed" : "unkeyed");
        TempFolder folder;
        const auto path = folder / "KILLED.DB";
        engine::Session setup;
        setup.createTable(path.string(), "PARADOX", edit::modelStructure(keyed));
        for (int round = 0; round < 4; ++round) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                try {
                    engine::Session session;
                    auto table =
                        session.openTable(path.string(), "PARADOX", engine::OpenMode::ReadWrite);
                    edit::Model model{keyed, {}};
                    for (std::uint32_t i = 0; i < table->rowCount(); ++i)
                        model.rows.push_back(table->row(i));
                    std::mt19937 rng(static_cast<unsigned>(round));
                    for (;;) {
                        const auto op = edit::nextOp(rng, model, 80);
                        edit::applyToModel(model, op);
                        edit::applyToTable(*table, op);
                    }
                } catch (...) {
                    ::_exit(2);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(150 + 40 * round));
            ::kill(child, SIGKILL);
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status));
            engine::Session session;
            session.openTable(path.string(), "PARADOX", engine::OpenMode::ReadWrite);
            expectPxlibReadsTheSame(path);
        }
    }
}

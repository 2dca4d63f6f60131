#include "cli/sample_log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "engine/driver_type.h"
#include "engine/engine_error.h"

namespace errlog::cli {

using engine::FieldDef;
using engine::FieldKind;
using engine::Row;
using engine::TableStructure;
using engine::Value;

namespace {

constexpr int kMemoLeader = 40;
constexpr std::size_t kBatchRows = 1000;
constexpr std::int64_t kMaxTickCount = 2147483647;
constexpr double kMsPerDay = 86400000.0;

const char* const kApps[] = {"Blagajna", "Skladišče", "Računovodstvo", "Knjigovođa",
                             "Plaće",    "Poročila",  "Nabava",        "Fakturiranje"};
const char* const kForms[] = {"frmGlavna",    "frmRačun",   "frmŠifrant",    "frmArtikli",
                              "frmPartnerji", "frmPregled", "frmNastavitve", "frmIzpis",
                              "frmKnjiženje", "frmUvoz"};
const char* const kControls[] = {"btnShrani",   "btnPrekliči",  "btnIzbriši", "btnNovo",
                                 "btnIzpis",    "edtŠifra",     "edtNaziv",   "edtZnesek",
                                 "grdPostavke", "cbxSkladišče", "dtpDatum",   "memOpomba"};
const char* const kSenders[] = {"actShrani", "actIzbriši", "tmrOsveževanje",
                                "mnuIzpis",  "mnuUvoz",    "DataError"};
const char* const kObjects[] = {"tbRačuni", "tbPostavke", "tbArtikli", "tbPartnerji", "qrStanje",
                                "qrPromet", "tbŠifrant",  "spKnjiži",  "tbBlagajna",  "qrPlače"};
// Letters only, starting upper case, so each matches kOperationPicture.
const char* const kOperations[] = {"Post",   "Edit",    "Insert",       "Delete", "Open",
                                   "Close",  "Refresh", "Cancel",       "Print",  "Export",
                                   "Import", "Lookup",  "ApplyUpdates", "Execute"};
const char* const kExceptions[] = {"EDatabaseError", "EDBEngineError", "EAccessViolation",
                                   "EConvertError",  "EZeroDivide",    "EDivByZero",
                                   "EInOutError",    "EOutOfMemory",   "EListError",
                                   "EVariantError",  "Exception"};
// How often each exception turns up, in the order above.
const std::uint32_t kExceptionWeights[] = {24, 20, 8, 10, 3, 3, 6, 1, 5, 4, 16};
const char* const kItems[] = {"Čokolada 100 g",  "Kava mleta 250 g", "Šampon 400 ml",
                              "Žarnica E27",     "Ćevapčići 500 g",  "Đuveč 680 g",
                              "Sol morska 1 kg", "Olje 1 l",         "Mleko 3,5 %"};
const char* const kHints[] = {"Shrani spremembe", "Prekliči vnos", "Izbriši zapis",
                              "Nov zapis",        "Natisni račun", "Šifra artikla"};

FieldDef field(std::string name, FieldKind kind, int size = 0) {
    FieldDef f;
    f.name = std::move(name);
    f.kind = kind;
    f.size = size;
    return f;
}

std::string hex8(std::uint64_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(value & 0xFFFFFFFFu));
    return buf;
}

std::string twoDigits(std::uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u", value);
    return buf;
}

bool sameNoCase(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) ==
               std::toupper(static_cast<unsigned char>(y));
    });
}

// The files in the data file's folder that belong to its table: NAME.* in any letter case,
// which takes in .MB, .PX, .VAL and whatever the engine keeps beside them.
std::set<std::filesystem::path> tableFiles(const std::filesystem::path& dataFile) {
    std::set<std::filesystem::path> files;
    const auto prefix = dataFile.stem().string() + ".";
    std::error_code ec;
    auto folder = dataFile.parent_path();
    if (folder.empty()) folder = ".";
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (name.size() > prefix.size() && sameNoCase(name.substr(0, prefix.size()), prefix))
            files.insert(it->path());
    }
    return files;
}

// A text log stops before the memo, and its lines hold no line breaks: the engine's
// messages, which come in lines, are joined by blanks.
void fitTextLog(Row& row, const TableStructure& structure) {
    row.resize(structure.fields.size());
    for (auto& value : row) {
        auto* text = std::get_if<std::string>(&value);
        if (!text) continue;
        for (std::size_t at; (at = text->find("\r\n")) != std::string::npos;)
            text->replace(at, 2, " ");
    }
}

}  // namespace

TableStructure sampleLogStructure(bool keyed) {
    TableStructure s;
    if (keyed) s.fields.push_back(field("Id", FieldKind::AutoIncrement));
    s.fields.push_back(field("AppName", FieldKind::Alpha, 40));
    s.fields.back().check.required = true;
    s.fields.push_back(field("Cas", FieldKind::Timestamp));
    s.fields.back().check.required = true;
    s.fields.push_back(field("TickCount", FieldKind::Long));
    s.fields.back().check.minimum = std::int64_t{0};
    s.fields.push_back(field("FormName", FieldKind::Alpha, 40));
    s.fields.push_back(field("ControlName", FieldKind::Alpha, 40));
    s.fields.push_back(field("SenderName", FieldKind::Alpha, 40));
    s.fields.push_back(field("ObjectName", FieldKind::Alpha, 40));
    s.fields.push_back(field("Operation", FieldKind::Alpha, 60));
    s.fields.back().check.picture = std::string(kOperationPicture);
    s.fields.push_back(field("ExceptObject", FieldKind::Alpha, 60));
    s.fields.back().check.defaultValue = std::string("Exception");
    s.fields.push_back(field("BuildNo", FieldKind::Short));
    s.fields.back().check.minimum = std::int64_t{1};
    s.fields.push_back(field("Error", FieldKind::Alpha, 255));
    s.fields.push_back(field("SenderProp", FieldKind::Memo, kMemoLeader));
    s.keyFieldCount = keyed ? 1 : 0;
    s.codePage = 1250;
    s.blockSizeKiB = kSampleBlockKiB;
    s.level = 7;
    return s;
}

SampleLogRows::SampleLogRows(std::uint64_t seed, bool keyed)
    : state_(seed ^ 0x6A09E667F3BCC909ull), keyed_(keyed) {
    // Each seed starts on its own working day, early in the morning.
    const auto day = engine::daysFromCivil(2023, 1, 2) + static_cast<std::int32_t>(seed % 512);
    cas_ = day * kMsPerDay + 7 * 3600000.0 + below(3600000);
    tickCount_ = 60000 + below(7200000);
    for (auto& b : buildNo_) b = 100 + below(400);
}

// splitmix64: small, fast, and the same everywhere, unlike the standard distributions.
std::uint64_t SampleLogRows::random() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::uint32_t SampleLogRows::below(std::uint32_t n) {
    return static_cast<std::uint32_t>(((random() >> 32) * n) >> 32);
}

std::string SampleLogRows::senderProperties(std::string_view control) {
    std::string name = control.empty() ? std::string(pick(kSenders)) : std::string(control);
    std::vector<std::string> lines = {
        "Name=" + name,
        "Left=" + std::to_string(8 + below(600)),
        "Top=" + std::to_string(8 + below(400)),
        "Width=" + std::to_string(40 + below(200)),
        "Height=" + std::to_string(21 + below(40)),
        std::string("Enabled=") + (below(4) == 0 ? "False" : "True"),
        "Visible=True",
        "TabOrder=" + std::to_string(below(20)),
        std::string("Hint=") + pick(kHints),
        "Font.Name=Tahoma",
        "Font.Size=8",
        "Tag=" + std::to_string(below(3)),
    };
    std::string text;
    const auto base = 1 + below(static_cast<std::uint32_t>(lines.size()));
    for (std::uint32_t i = 0; i < base; ++i) text += lines[i] + "\r\n";
    // Most properties fit a few lines; some lists run long, a few past 2048 bytes.
    const auto r = below(100);
    const std::uint32_t items = r < 70 ? 0 : r < 95 ? 5 + below(56) : 100 + below(200);
    for (std::uint32_t i = 0; i < items; ++i)
        text += "Items.Strings=" + std::to_string(i + 1) + ": " + pick(kItems) + "\r\n";
    return text;
}

std::string SampleLogRows::errorText(std::size_t exceptionIndex, std::string_view app,
                                     std::string_view object) {
    const std::string obj(object);
    switch (exceptionIndex) {
        case 0: {
            const std::string texts[] = {
                "Field 'Šifra' must have a value", "Polje 'Znesek' mora imeti vrednost",
                "Table is read only", obj + ": Cannot perform this operation on a closed dataset",
                "Cannot modify a read-only dataset"};
            return pick(texts);
        }
        case 1: {
            const std::string texts[] = {
                "Key violation.",
                "Record locked by another user.\r\nTable: " + obj + "\r\nUser: Đurđica Ćosić",
                "Index is out of date.", "Lock time out.\r\nTable: " + obj};
            return pick(texts);
        }
        case 2:
            return "Access violation at address " + hex8(0x00400000u + below(0x200000)) +
                   " in module '" + std::string(app) + ".exe'. Read of address " +
                   hex8(below(4) == 0 ? 0 : random());
        case 3:
            if (below(2) == 0)
                return "'" + std::to_string(below(1000)) + "," + twoDigits(below(100)) +
                       "x' is not a valid floating point value";
            return "'3" + std::to_string(below(2)) + ".02." + std::to_string(2020 + below(5)) +
                   "' is not a valid date";
        case 4:
            return "Floating point division by zero";
        case 5:
            return "Division by zero";
        case 6:
            if (below(2) == 0) return "I/O error " + std::to_string(pick({5u, 32u, 103u}));
            return "Datoteka C:\\Izvoz\\promet_" + std::to_string(2020 + below(5)) +
                   ".txt ni dostopna";
        case 7:
            return "Out of memory";
        case 8:
            return "List index out of bounds (" + std::to_string(below(50)) + ")";
        case 9:
            return "Invalid variant type conversion";
        default: {
            switch (below(4)) {
                case 0:
                    return "Kupac Đurđević nije pronađen u šifrarniku";
                case 1:
                    return "Napačen znesek: -" + std::to_string(1 + below(9999)) + "," +
                           twoDigits(below(100)) + " €";
                case 2:
                    return "Zaloga artikla '" + std::string(pick(kItems)) +
                           "' ne sme biti negativna";
                default: {
                    // A long one, near the field's 255 characters.
                    std::string text = "Knjiženje računa št. " + std::to_string(below(100000)) +
                                       " ni uspelo – preverite:";
                    const char* const reasons[] = {
                        " datum knjiženja je v zaprtem obdobju;", " partner nima davčne številke;",
                        " konto 1200 ne obstaja;", " znesek ni usklajen s postavkami;"};
                    for (int i = 0; i < 6; ++i) text += reasons[i % 4];
                    // Cut at a character boundary well inside the limit.
                    std::size_t chars = 0, at = 0;
                    while (at < text.size() && chars < 250) {
                        const auto c = static_cast<unsigned char>(text[at]);
                        at += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                        ++chars;
                    }
                    text.resize(std::min(at, text.size()));
                    return text;
                }
            }
        }
    }
}

Row SampleLogRows::next() {
    ++rowNumber_;
    // Errors come in bursts: a few close together, then a longer pause.
    const std::int64_t delta = below(4) == 0 ? 1 + below(2000) : 1000 + below(299000);
    cas_ += static_cast<double>(delta);
    tickCount_ += delta;
    if (below(200) == 0 || tickCount_ > kMaxTickCount) tickCount_ = 30000 + below(3600000);

    const auto appIndex = below(static_cast<std::uint32_t>(std::size(kApps)));
    auto& build = buildNo_[appIndex];
    if (below(500) == 0 && build < 32000) build += 1 + below(3);

    std::uint32_t weight = below(100);
    std::size_t exception = 0;
    while (exception + 1 < std::size(kExceptionWeights) && weight >= kExceptionWeights[exception])
        weight -= kExceptionWeights[exception++];

    const std::string app = kApps[appIndex];
    const std::string control = below(10) == 0 ? std::string() : std::string(pick(kControls));
    const std::string sender =
        control.empty() || below(5) < 2 ? std::string(pick(kSenders)) : control;
    const std::string object = pick(kObjects);

    Row row;
    row.reserve(keyed_ ? 13 : 12);
    if (keyed_) row.emplace_back(rowNumber_);
    row.emplace_back(app);
    row.emplace_back(engine::Timestamp{cas_});
    row.emplace_back(tickCount_);
    row.emplace_back(std::string(pick(kForms)));
    row.emplace_back(control.empty() ? Value{} : Value{control});
    row.emplace_back(sender);
    row.emplace_back(object);
    row.emplace_back(std::string(pick(kOperations)));
    row.emplace_back(std::string(kExceptions[exception]));
    row.emplace_back(build);
    row.emplace_back(errorText(exception, app, object));
    if (below(20) == 0)
        row.emplace_back();
    else
        row.emplace_back(senderProperties(control));
    return row;
}

TableStructure textSampleLogStructure() {
    TableStructure s = sampleLogStructure(false);
    s.fields.pop_back();
    for (auto& f : s.fields) f.check = {};
    return s;
}

std::uint64_t sampleRowLimit(engine::Session& session, std::string_view driverType, bool keyed) {
    TableStructure structure = sampleLogStructure(keyed);
    structure.blockSizeKiB = kLargeSampleBlockKiB;
    return session.maxRows(driverType, structure);
}

int sampleBlockSizeKiB(engine::Session& session, std::string_view driverType, std::uint64_t rows,
                       bool keyed) {
    TableStructure structure = sampleLogStructure(keyed);
    for (const int kib : {kSampleBlockKiB, kLargeSampleBlockKiB}) {
        structure.blockSizeKiB = kib;
        if (session.maxRows(driverType, structure) >= rows) return kib;
    }
    return 0;
}

bool writeSampleLog(engine::Session& session, std::string_view name, const SampleOptions& options,
                    const std::function<bool()>& stopRequested) {
    const auto type = engine::driverTypeForName(name);
    const auto dataFile = session.dataFileFor(name, type);
    const auto before = tableFiles(dataFile);
    TableStructure structure =
        type == "ASCIIDRV" ? textSampleLogStructure() : sampleLogStructure(options.keyed);
    structure.blockSizeKiB = sampleBlockSizeKiB(session, type, options.rows, options.keyed);
    if (type == "DBASE") structure.level = options.level ? options.level : kDbaseSampleLevel;
    // Refused before anything is written, rather than when the table fills.
    if (structure.blockSizeKiB == 0)
        throw engine::EngineError(
            engine::code::TableFull,
            {{engine::code::Reason,
              "a sample log holds at most " +
                  std::to_string(sampleRowLimit(session, type, options.keyed)) + " rows"},
             {engine::code::ContextTable, dataFile.string()}});
    session.createTable(name, type, structure);

    auto removeNewFiles = [&] {
        for (const auto& file : tableFiles(dataFile)) {
            std::error_code ec;
            if (!before.contains(file)) std::filesystem::remove(file, ec);
        }
    };
    try {
        auto table = session.openTable(name, type, engine::OpenMode::ReadWrite);
        SampleLogRows rows(options.seed, options.keyed);
        std::vector<Row> batch;
        batch.reserve(kBatchRows);
        for (std::uint32_t done = 0; done < options.rows;) {
            if (stopRequested && stopRequested()) {
                table.reset();
                removeNewFiles();
                return false;
            }
            batch.clear();
            while (batch.size() < kBatchRows && done < options.rows) {
                batch.push_back(rows.next());
                if (type == "ASCIIDRV") fitTextLog(batch.back(), structure);
                ++done;
            }
            table->appendRows(batch);
        }
    } catch (...) {
        removeNewFiles();
        throw;
    }
    return true;
}

}  // namespace errlog::cli

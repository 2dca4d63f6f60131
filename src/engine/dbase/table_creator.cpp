#include "engine/dbase/table_creator.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>

#include "engine/codepage.h"
#include "engine/dbase/dbf_header.h"
#include "engine/dbase/language_driver.h"
#include "engine/dbase/memo_file.h"
#include "engine/dbase/record_codec.h"
#include "engine/dbase/table_files.h"
#include "engine/engine_error.h"

namespace errlog::engine::dbase {

namespace {

constexpr std::uint32_t kMaxCharacterLength = 254;
constexpr std::size_t kShortNameLength = 10;
constexpr std::size_t kLongNameLength = 31;
// A timestamp below level 7 is kept as its ISO text, milliseconds included.
constexpr std::uint32_t kTimestampTextLength = 23;

[[noreturn]] void refuseField(std::uint16_t c, const FieldDef& field,
                              const std::filesystem::path& dataFile) {
    throwFieldError(c, field.name, dataFile.string());
}

DbfField storedField(const FieldDef& def, int level, const std::filesystem::path& dataFile) {
    DbfField f;
    const bool level7 = level == 7;
    auto set = [&](char type, std::uint32_t length, std::uint8_t decimals = 0) {
        f.type = type;
        f.length = length;
        f.decimals = decimals;
    };
    switch (def.kind) {
        case FieldKind::Alpha:
            // dBASE character fields hold 254 bytes at most.
            set('C', std::clamp<std::uint32_t>(static_cast<std::uint32_t>(def.size), 1,
                                               kMaxCharacterLength));
            break;
        case FieldKind::Short:
            level7 ? set('I', 4) : set('N', 6);
            break;
        case FieldKind::Long:
            level7 ? set('I', 4) : set('N', 11);
            break;
        case FieldKind::AutoIncrement:
            level7 ? set('+', 4) : set('N', 11);
            break;
        case FieldKind::Number:
            level7 ? set('O', 8) : set('N', 20, 6);
            break;
        case FieldKind::Money:
            set('N', 20, 4);
            break;
        case FieldKind::Date:
            set('D', 8);
            break;
        case FieldKind::Timestamp:
            level7 ? set('@', 8) : set('C', kTimestampTextLength);
            break;
        case FieldKind::Logical:
            set('L', 1);
            break;
        case FieldKind::Memo:
        case FieldKind::FormattedMemo:
            set('M', 10);
            break;
        case FieldKind::Binary:
        case FieldKind::Graphic:
            if (level < 4) refuseField(code::UnsupportedFieldType, def, dataFile);
            set('B', 10);
            break;
        case FieldKind::Ole:
            if (level < 4) refuseField(code::UnsupportedFieldType, def, dataFile);
            set('G', 10);
            break;
        default:
            refuseField(code::UnsupportedFieldType, def, dataFile);
    }
    return f;
}

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

void today(DbfHeader& h) {
    const auto now = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day date{now};
    h.year = static_cast<int>(date.year());
    h.month = static_cast<unsigned>(date.month());
    h.day = static_cast<unsigned>(date.day());
}

void writeNew(FileSystem& fs, const std::filesystem::path& path,
              std::span<const std::uint8_t> bytes) {
    auto file = fs.open(path, FileAccess::CreateNew);
    file->write(0, bytes);
    file->sync();
}

}  // namespace

void createDbaseTable(const std::filesystem::path& dataFile, const TableStructure& structure,
                      FileSystem& fs) {
    const int level = structure.level;
    if (level != 3 && level != 4 && level != 7)
        throw EngineError(code::UnsupportedVersion,
                          {{code::Reason, "dBASE tables are made at level 3, 4 or 7"},
                           {code::ContextFile, dataFile.string()}});
    const CodePage codePage(structure.codePage);
    DbfHeader h;
    h.languageMark = markOfCodePage(codePage.number());
    if (level == 7) h.languageName = driverNameOfCodePage(codePage.number());
    today(h);

    std::set<std::string> names;
    bool memo = false;
    for (const auto& def : structure.fields) {
        DbfField f = storedField(def, level, dataFile);
        const auto stored = codePage.fromUtf8(def.name);
        if (!stored) refuseField(code::NotInCodePage, def, dataFile);
        f.name = stored->substr(0, level == 7 ? kLongNameLength : kShortNameLength);
        if (f.name.empty() || !names.insert(upper(f.name)).second)
            refuseField(code::InvalidParameter, def, dataFile);
        memo = memo || pointsIntoMemo(f, h);
        h.fields.push_back(std::move(f));
    }
    h.version = level == 7   ? (memo ? 0x8C : 0x04)
                : level == 4 ? (memo ? 0x8B : 0x03)
                             : (memo ? 0x83 : 0x03);
    std::uint32_t recordSize = 1;
    for (const auto& f : h.fields) recordSize += f.length;
    if (recordSize > 0xFFFF)
        throw EngineError(code::InvalidParameter, {{code::ContextFile, dataFile.string()}});

    if (level == 7) {
        // The checks are stored as the fields store their values; the header is built once
        // to lay the fields out for the codec, then again with the properties.
        buildDbfHeader(h);
        std::vector<FieldDef> defs = structure.fields;
        const RecordCodec codec(h, defs, codePage, dataFile.string());
        for (std::size_t i = 0; i < defs.size(); ++i) {
            const FieldCheck& check = defs[i].check;
            if (check.required) h.properties.push_back({i, PropertyKind::Required, {}});
            const std::pair<PropertyKind, const Value*> valued[] = {
                {PropertyKind::Minimum, &check.minimum},
                {PropertyKind::Maximum, &check.maximum},
                {PropertyKind::Default, &check.defaultValue}};
            for (const auto& [kind, value] : valued)
                if (!isBlank(*value) && !pointsIntoMemo(h.fields[i], h))
                    h.properties.push_back({i, kind, codec.encodeStored(i, *value)});
        }
    }
    Bytes header = buildDbfHeader(h);
    if (header.size() > 0xFFFF)
        throw EngineError(code::InvalidParameter, {{code::ContextFile, dataFile.string()}});
    header.push_back(kEndOfFile);

    const MemoFormat memoFormat = h.memoFormat();
    const auto memoPath = tableFiles(dataFile, memoFormat).memo;
    if (memo && fs.exists(memoPath)) throwFileError(code::OpenFailed, memoPath.string());
    writeNew(fs, dataFile, header);
    if (memo) {
        try {
            writeNew(fs, memoPath,
                     MemoFile::emptyFile(memoFormat, upper(dataFile.stem().string())));
        } catch (...) {
            fs.remove(dataFile);
            throw;
        }
    }
    fs.syncDirectory(dataFile.parent_path());
}

}  // namespace errlog::engine::dbase

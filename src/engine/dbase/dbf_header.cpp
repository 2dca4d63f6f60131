#include "engine/dbase/dbf_header.h"

#include <algorithm>
#include <cstdio>

#include "engine/byte_order.h"
#include "engine/engine_error.h"

namespace errlog::engine::dbase {

namespace {

constexpr std::size_t kDescriptorSize = 32;
constexpr std::size_t kNameSize = 11;

// dBASE 7: the language driver name at 32, four reserved bytes, then descriptors of 48 bytes
// (name 32, type, length, decimals, 2 reserved, index flag, 2 reserved, next autoincrement
// value, 4 reserved), as the dBASE 7 table file description has it.
constexpr std::size_t kLevel7NameAt = 32;
constexpr std::size_t kLevel7NameSize = 32;
constexpr std::size_t kLevel7DescriptorsAt = 68;
constexpr std::size_t kLevel7DescriptorSize = 48;
constexpr std::size_t kLevel7FieldNameSize = 32;

// The field properties structure that follows a dBASE 7 terminator starts with eight
// 16-bit words: count and start of the standard properties, of the custom properties and of
// the referential integrity ones, the start of the data, the structure's size. Starts and
// data offsets count from the structure's first byte. Each standard property descriptor is
// 15 bytes: generation (2), field number from 1 (2), property (1), field type (1),
// constraint flag (1), 4 reserved, data offset (2), data width (2). Required carries no
// data; minimum, maximum and default hold the value as the field stores it in a record.
constexpr std::size_t kPropertiesHeaderSize = 16;
constexpr std::size_t kPropertyDescriptorSize = 15;

// The property descriptor's field type numbers, by field type letter.
std::uint8_t propertyFieldType(char type) {
    switch (type) {
        case 'C':
            return 1;
        case 'N':
            return 2;
        case 'M':
            return 3;
        case 'L':
            return 4;
        case 'D':
            return 5;
        case 'F':
            return 6;
        case 'G':
            return 8;
        case 'B':
            return 9;
        case 'I':
            return 11;
        case '@':
            return 12;
        case 'O':
            return 13;
        case '+':
            return 14;
        default:
            return 0;
    }
}

[[noreturn]] void corrupt(const std::string& file) {
    throwFileError(code::CorruptHeader, file);
}

std::string storedName(std::span<const std::uint8_t> bytes) {
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return std::string(bytes.begin(), end);
}

// Character fields longer than 255 bytes (FoxPro, Clipper) keep the high byte of their
// length in the decimal count.
std::uint32_t fieldLength(char type, std::uint8_t length, std::uint8_t decimals, bool level7) {
    if (type == 'C' && !level7) return length + 256u * decimals;
    return length;
}

// The bits of _NullFlags: a V or Q field takes one for its length, a nullable one for NULL.
void assignNullBits(DbfHeader& h) {
    int bit = 0;
    for (auto& f : h.fields) {
        if (f.type == 'V' || f.type == 'Q') f.varLengthBit = bit++;
        if (f.foxFlags & kFoxNullable) f.nullBit = bit++;
    }
}

void readProperties(DbfHeader& h, std::span<const std::uint8_t> bytes, std::size_t at,
                    const std::string& file) {
    if (at + kPropertiesHeaderSize > bytes.size()) return;  // written without properties
    const auto section = bytes.subspan(at);
    const std::size_t count = getU16(section, 0);
    const std::size_t start = getU16(section, 2);
    if (start + count * kPropertyDescriptorSize > section.size()) corrupt(file);
    for (std::size_t i = 0; i < count; ++i) {
        const auto d =
            section.subspan(start + i * kPropertyDescriptorSize, kPropertyDescriptorSize);
        const std::size_t fieldNumber = getU16(d, 2);
        const std::uint8_t kind = d[4];
        if (fieldNumber == 0 || fieldNumber > h.fields.size() || kind < 1 || kind > 4)
            continue;  // constraints and kinds we do not keep
        FieldProperty p;
        p.field = fieldNumber - 1;
        p.kind = static_cast<PropertyKind>(kind);
        if (p.kind != PropertyKind::Required) {
            const std::size_t dataAt = getU16(d, 11);
            const std::size_t width = getU16(d, 13);
            if (dataAt + width > section.size()) corrupt(file);
            p.data.assign(section.begin() + static_cast<std::ptrdiff_t>(dataAt),
                          section.begin() + static_cast<std::ptrdiff_t>(dataAt + width));
        }
        h.properties.push_back(std::move(p));
    }
}

}  // namespace

bool knownVersion(std::uint8_t v) {
    switch (v) {
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x30:
        case 0x31:
        case 0x32:
        case 0x43:
        case 0x83:
        case 0x8B:
        case 0x8C:
        case 0xCB:
        case 0xF5:
        case 0xFB:
            return true;
        default:
            return false;
    }
}

MemoFormat DbfHeader::memoFormat() const {
    switch (version) {
        // FoxBASE kept its memos in dBASE III files.
        case 0x83:
        case 0xFB:
            return MemoFormat::Dbt3;
        case 0x8B:
        case 0x8C:
        case 0xCB:
            return MemoFormat::Dbt4;
        case 0xF5:
        case 0x30:
        case 0x31:
        case 0x32:
            return MemoFormat::Fpt;
        default:
            return MemoFormat::None;
    }
}

int DbfHeader::level() const {
    if (foxPro()) return 0;
    if (level7()) return 7;
    if (version == 0x8B || version == 0x43 || version == 0xCB) return 4;
    return 3;
}

std::string DbfHeader::versionName() const {
    const char* name = "dBASE III";
    switch (version) {
        case 0x02:
            name = "FoxBASE";
            break;
        case 0x03:
            name = "dBASE III/IV without memo";
            break;
        case 0x83:
            name = "dBASE III with memo";
            break;
        case 0x04:
            name = "dBASE 7 without memo";
            break;
        case 0x8C:
            name = "dBASE 7 with memo";
            break;
        case 0x8B:
            name = "dBASE IV with memo";
            break;
        case 0x43:
        case 0xCB:
            name = "dBASE IV SQL table";
            break;
        case 0xF5:
            name = "FoxPro 2 with memo";
            break;
        case 0xFB:
            name = "FoxBASE with memo";
            break;
        default:
            name = "Visual FoxPro";
            break;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", version);
    return std::string(name) + " (" + hex + ")";
}

std::uint32_t headerSizeOf(std::span<const std::uint8_t> fixedPart, const std::string& file) {
    if (fixedPart.size() < kFixedHeaderSize) corrupt(file);
    return getU16(fixedPart, 8);
}

DbfHeader parseDbfHeader(std::span<const std::uint8_t> b, const std::string& file) {
    if (b.size() < kFixedHeaderSize) corrupt(file);
    DbfHeader h;
    h.version = b[0];
    if (!knownVersion(h.version))
        throw EngineError(code::UnsupportedVersion, {{code::ContextFile, file}});
    h.year = 1900 + b[1];
    h.month = b[2];
    h.day = b[3];
    h.recordCount = getU32(b, 4);
    h.headerSize = getU16(b, 8);
    h.recordSize = getU16(b, 10);
    h.encrypted = b[15] != 0;
    h.tableFlags = b[28];
    h.languageMark = b[29];
    if (h.recordSize == 0 || h.headerSize > b.size()) corrupt(file);
    const auto header = b.first(h.headerSize);

    const bool level7 = h.level7();
    const std::size_t first = level7 ? kLevel7DescriptorsAt : kFixedHeaderSize;
    const std::size_t size = level7 ? kLevel7DescriptorSize : kDescriptorSize;
    if (level7) {
        if (header.size() < first) corrupt(file);
        h.languageName = storedName(header.subspan(kLevel7NameAt, kLevel7NameSize));
    }
    std::size_t at = first;
    std::uint32_t offset = 1;  // byte 0 is the deletion flag
    for (;; at += size) {
        if (at >= header.size()) corrupt(file);
        if (header[at] == kDescriptorEnd) break;
        if (at + size > header.size()) corrupt(file);
        const auto d = header.subspan(at, size);
        DbfField f;
        if (level7) {
            f.name = storedName(d.first(kLevel7FieldNameSize));
            f.type = static_cast<char>(d[32]);
            f.length = d[33];
            f.decimals = d[34];
        } else {
            f.name = storedName(d.first(kNameSize));
            f.type = static_cast<char>(d[11]);
            f.decimals = d[17];
            f.length = fieldLength(f.type, d[16], d[17], false);
            if (h.visualFoxPro()) f.foxFlags = d[18];
        }
        f.offset = offset;
        offset += f.length;
        if (offset > h.recordSize) corrupt(file);
        if (f.type == '0' && h.visualFoxPro())
            h.nullFlags = f;
        else
            h.fields.push_back(std::move(f));
    }
    if (h.visualFoxPro()) assignNullBits(h);
    if (level7) readProperties(h, header, at + 1, file);
    return h;
}

Bytes buildDbfHeader(DbfHeader& h) {
    const bool level7 = h.level7();
    const std::size_t first = level7 ? kLevel7DescriptorsAt : kFixedHeaderSize;
    const std::size_t size = level7 ? kLevel7DescriptorSize : kDescriptorSize;
    Bytes b(first + size * h.fields.size() + 1, 0);

    std::uint32_t offset = 1;
    for (std::size_t i = 0; i < h.fields.size(); ++i) {
        DbfField& f = h.fields[i];
        f.offset = offset;
        offset += f.length;
        const auto d = std::span<std::uint8_t>(b).subspan(first + i * size, size);
        if (level7) {
            std::copy_n(f.name.begin(), std::min(f.name.size(), kLevel7FieldNameSize - 1),
                        d.begin());
            d[32] = static_cast<std::uint8_t>(f.type);
            d[33] = static_cast<std::uint8_t>(f.length);
            d[34] = f.decimals;
        } else {
            std::copy_n(f.name.begin(), std::min(f.name.size(), kNameSize - 1), d.begin());
            d[11] = static_cast<std::uint8_t>(f.type);
            d[16] = static_cast<std::uint8_t>(f.length);
            d[17] = f.decimals;
        }
    }
    b[b.size() - 1] = kDescriptorEnd;

    if (level7) {
        // The properties structure: its header, the descriptors, then their data.
        const std::size_t start = b.size();
        const std::size_t descriptors = kPropertiesHeaderSize;
        const std::size_t dataStart = descriptors + h.properties.size() * kPropertyDescriptorSize;
        std::size_t dataSize = 0;
        for (const auto& p : h.properties) dataSize += p.data.size();
        b.resize(start + dataStart + dataSize, 0);
        auto s = std::span<std::uint8_t>(b).subspan(start);
        putU16(s, 0, static_cast<std::uint16_t>(h.properties.size()));
        putU16(s, 2, static_cast<std::uint16_t>(descriptors));
        putU16(s, 6, static_cast<std::uint16_t>(dataStart));
        putU16(s, 10, static_cast<std::uint16_t>(dataStart));
        putU16(s, 12, static_cast<std::uint16_t>(dataStart));
        putU16(s, 14, static_cast<std::uint16_t>(dataStart + dataSize));
        std::size_t dataAt = dataStart;
        for (std::size_t i = 0; i < h.properties.size(); ++i) {
            const FieldProperty& p = h.properties[i];
            auto d = s.subspan(descriptors + i * kPropertyDescriptorSize, kPropertyDescriptorSize);
            putU16(d, 0, 1);
            putU16(d, 2, static_cast<std::uint16_t>(p.field + 1));
            d[4] = static_cast<std::uint8_t>(p.kind);
            d[5] = propertyFieldType(h.fields[p.field].type);
            if (!p.data.empty()) {
                putU16(d, 11, static_cast<std::uint16_t>(dataAt));
                putU16(d, 13, static_cast<std::uint16_t>(p.data.size()));
                std::copy(p.data.begin(), p.data.end(),
                          s.begin() + static_cast<std::ptrdiff_t>(dataAt));
                dataAt += p.data.size();
            }
        }
        const auto name = std::span<std::uint8_t>(b).subspan(kLevel7NameAt, kLevel7NameSize - 1);
        std::copy_n(h.languageName.begin(), std::min(h.languageName.size(), name.size()),
                    name.begin());
    }

    h.headerSize = static_cast<std::uint32_t>(b.size());
    h.recordSize = offset;
    b[0] = h.version;
    putU16(b, 8, static_cast<std::uint16_t>(h.headerSize));
    putU16(b, 10, static_cast<std::uint16_t>(h.recordSize));
    b[28] = h.tableFlags;
    b[29] = h.languageMark;
    storeCountAndDate(b, h.recordCount, h.year, h.month, h.day);
    return b;
}

void storeCountAndDate(std::span<std::uint8_t> b, std::uint32_t recordCount, int year,
                       unsigned month, unsigned day) {
    b[1] = static_cast<std::uint8_t>(std::clamp(year - 1900, 0, 255));
    b[2] = static_cast<std::uint8_t>(month);
    b[3] = static_cast<std::uint8_t>(day);
    putU32(b, 4, recordCount);
}

}  // namespace errlog::engine::dbase

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/table_structure.h"
#include "engine/value.h"

namespace errlog::engine::dbase {

// How the memo file beside a table is laid out; decided by the version byte alone.
enum class MemoFormat { None, Dbt3, Dbt4, Fpt };

inline constexpr std::uint32_t kFixedHeaderSize = 32;
inline constexpr std::uint8_t kDescriptorEnd = 0x0D;
inline constexpr std::uint8_t kEndOfFile = 0x1A;
inline constexpr std::uint8_t kLiveFlag = ' ';
inline constexpr std::uint8_t kDeletedFlag = '*';

// Visual FoxPro field flags.
inline constexpr std::uint8_t kFoxSystem = 0x01;
inline constexpr std::uint8_t kFoxNullable = 0x02;
inline constexpr std::uint8_t kFoxBinary = 0x04;
inline constexpr std::uint8_t kFoxAutoIncrement = 0x08;

struct DbfField {
    std::string name;  // as stored: ASCII, or bytes of the table's code page
    char type = 'C';
    std::uint32_t offset = 0;  // in the record, whose byte 0 is the deletion flag
    std::uint32_t length = 0;
    std::uint8_t decimals = 0;
    std::uint8_t foxFlags = 0;
    int nullBit = -1;       // VFP: the bit of _NullFlags that marks the value NULL
    int varLengthBit = -1;  // VFP V/Q: the bit set when the length is in the last byte
};

// dBASE 7 keeps a field's validity checks as properties after the descriptors.
enum class PropertyKind : std::uint8_t { Required = 1, Minimum = 2, Maximum = 3, Default = 4 };
struct FieldProperty {
    std::size_t field = 0;  // index into DbfHeader::fields
    PropertyKind kind = PropertyKind::Required;
    Bytes data;  // the value as the field stores it in a record; empty for Required
};

struct DbfHeader {
    std::uint8_t version = 0x03;
    int year = 0;  // of the last update
    unsigned month = 0, day = 0;
    std::uint32_t recordCount = 0;  // deleted records included
    std::uint32_t headerSize = 0;
    std::uint32_t recordSize = 0;
    bool encrypted = false;
    std::uint8_t tableFlags = 0;  // dBASE: 1 = production .MDX; VFP: 1 = structural .CDX
    std::uint8_t languageMark = 0;
    std::string languageName;               // dBASE 7 only
    std::vector<DbfField> fields;           // the visible ones, in record order
    std::optional<DbfField> nullFlags;      // VFP's hidden _NullFlags
    std::vector<FieldProperty> properties;  // dBASE 7 only

    bool level7() const { return (version & 0x07) == 4; }
    bool visualFoxPro() const { return version >= 0x30 && version <= 0x32; }
    bool foxPro() const { return visualFoxPro() || version == 0xF5; }
    // The production index flag means a .MDX (dBASE) or a structural .CDX (FoxPro).
    bool flagsIndex() const { return (tableFlags & 0x01) != 0; }
    MemoFormat memoFormat() const;
    int level() const;                // 3, 4 or 7 for the dBASE family, 0 for FoxPro
    std::string versionName() const;  // "dBASE IV with memo (0x8B)"
    std::uint64_t recordOffset(std::uint32_t record) const {
        return headerSize + std::uint64_t{record} * recordSize;
    }
};

// Whether the version byte is one this engine reads.
bool knownVersion(std::uint8_t version);

// headerSize from the fixed part; throws CorruptHeader naming file when it is not there.
std::uint32_t headerSizeOf(std::span<const std::uint8_t> fixedPart, const std::string& file);

// Reads the whole header (headerSize bytes, or what the file holds of them). Throws
// EngineError naming file: CorruptHeader for a header cut short or inconsistent,
// UnsupportedVersion for a version byte this engine does not know.
DbfHeader parseDbfHeader(std::span<const std::uint8_t> bytes, const std::string& file);

// The header of a new, empty table: fields with name, type, length and decimals set (offsets
// and VFP bits are filled in here), properties for dBASE 7.
Bytes buildDbfHeader(DbfHeader& header);

// Writes the count and the last-update date into the fixed part.
void storeCountAndDate(std::span<std::uint8_t> fixedPart, std::uint32_t recordCount, int year,
                       unsigned month, unsigned day);

}  // namespace errlog::engine::dbase

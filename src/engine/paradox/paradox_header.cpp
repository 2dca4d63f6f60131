#include "engine/paradox/paradox_header.h"

#include <algorithm>
#include <cstring>

#include "engine/byte_order.h"
#include "engine/engine_error.h"
#include "engine/paradox/field_codec.h"

namespace errlog::engine::paradox {

namespace {

// Header offsets this engine reads or maintains.
constexpr std::size_t kRecordSize = 0x00;
constexpr std::size_t kHeaderSize = 0x02;
constexpr std::size_t kFileType = 0x04;
constexpr std::size_t kMaxTableSize = 0x05;
constexpr std::size_t kNumRecords = 0x06;
constexpr std::size_t kNextBlock = 0x0A;
constexpr std::size_t kFileBlocks = 0x0C;
constexpr std::size_t kFirstBlock = 0x0E;
constexpr std::size_t kLastBlock = 0x10;
constexpr std::size_t kChangeCounter = 0x12;
constexpr std::size_t kIndexWorkspace = 0x16;
constexpr std::size_t kNumFields = 0x21;
constexpr std::size_t kKeyFields = 0x23;
constexpr std::size_t kEncryption1 = 0x25;
constexpr std::size_t kSortOrder = 0x29;
constexpr std::size_t kChangeCount1 = 0x2D;
constexpr std::size_t kChangeCount2 = 0x2E;
constexpr std::size_t kWriteProtected = 0x38;
constexpr std::size_t kFileVersion = 0x39;
constexpr std::size_t kMaxBlocks = 0x3A;
constexpr std::size_t kUnencryptedMark = 0x3E;
constexpr std::size_t kCryptInfoStart = 0x40;
constexpr std::size_t kCryptInfoEnd = 0x44;
constexpr std::size_t kAutoInc = 0x49;
constexpr std::size_t kFirstFreeBlock = 0x4D;
constexpr std::size_t kRealHeaderSize = 0x51;
constexpr std::size_t kDataFileMark = 0x56;
constexpr std::size_t kFileVerId2 = 0x58;
constexpr std::size_t kFileVerId3 = 0x5A;
constexpr std::size_t kEncryption2 = 0x5C;
constexpr std::size_t kUpdateTime = 0x60;
constexpr std::size_t kHiFieldId = 0x64;
constexpr std::size_t kFieldNumbersOffset = 0x66;
constexpr std::size_t kCodePage = 0x6A;
constexpr std::size_t kUnknown6C = 0x6C;
constexpr std::size_t kSortNameOffset = 0x6E;
constexpr std::size_t kChangeCount4 = 0x70;
constexpr std::size_t kExtensionEnd = 0x78;

constexpr std::uint32_t kEncryptionMoved = 0xFF00FF00;  // 0x25 of 4.x+ files
constexpr int kDosCodePage = 437;                       // 3.x headers carry none

std::size_t tableNameLength(std::uint8_t version) {
    return version >= 12 ? 261 : 79;
}

enum class SlotResult { Ok, UnknownType, BadSize };

SlotResult slotFromDescriptor(std::uint8_t typeCode, std::uint8_t sizeByte, FieldSlot& slot) {
    FieldDef field;
    if (!kindFromTypeCode(typeCode, field.kind)) return SlotResult::UnknownType;
    if (isBlobKind(field.kind)) {
        if (sizeByte < 10) return SlotResult::BadSize;
        field.size = sizeByte - 10;
    } else if (field.kind == FieldKind::Alpha || field.kind == FieldKind::Bytes ||
               field.kind == FieldKind::Bcd) {
        field.size = sizeByte;
    }
    if (!slotForField(field, slot)) return SlotResult::BadSize;
    // Fixed kinds declare their width; anything else is not a field we can place.
    if (field.kind != FieldKind::Bcd && slot.sizeByte != sizeByte) return SlotResult::BadSize;
    return SlotResult::Ok;
}

}  // namespace

bool slotForField(const FieldDef& field, FieldSlot& slot) {
    slot = FieldSlot{};
    slot.kind = field.kind;
    slot.typeCode = typeCodeOf(field.kind);
    switch (field.kind) {
        case FieldKind::Alpha:
        case FieldKind::Bytes:
            if (field.size < 1 || field.size > 255) return false;
            slot.size = field.size;
            slot.sizeByte = static_cast<std::uint8_t>(field.size);
            break;
        case FieldKind::Bcd:
            if (field.size < 0 || field.size > 32) return false;
            slot.size = field.size;
            slot.sizeByte = static_cast<std::uint8_t>(field.size);
            break;
        case FieldKind::Memo:
        case FieldKind::Binary:
        case FieldKind::FormattedMemo:
        case FieldKind::Ole:
        case FieldKind::Graphic: {
            const int least = field.kind == FieldKind::Memo ? 1 : 0;
            if (field.size < least || field.size > 240) return false;
            slot.size = field.size;
            slot.sizeByte = static_cast<std::uint8_t>(field.size + 10);
            break;
        }
        default: {
            // Fixed widths: a size of 0 or the width itself is accepted.
            const int width = recordWidth(field.kind, 0);
            if (field.size != 0 && field.size != width) return false;
            slot.size = 0;
            slot.sizeByte = static_cast<std::uint8_t>(width);
            break;
        }
    }
    slot.width = recordWidth(field.kind, slot.size);
    return slot.width > 0;
}

int DbHeader::level() const {
    if (fileVersion <= 4) return 3;
    if (fileVersion <= 9) return 4;
    if (fileVersion <= 11) return 5;
    return 7;
}

int DbHeader::keyWidth() const {
    int width = 0;
    for (int i = 0; i < keyFieldCount; ++i) width += slots[static_cast<std::size_t>(i)].width;
    return width;
}

void DbHeader::storeCounts() {
    std::span<std::uint8_t> b(bytes);
    putU32(b, kNumRecords, numRecords);
    putU16(b, kNextBlock, fileBlocks);
    putU16(b, kFileBlocks, fileBlocks);
    putU16(b, kFirstBlock, firstBlock);
    putU16(b, kLastBlock, lastBlock);
    putU16(b, kChangeCounter, static_cast<std::uint16_t>(getU16(b, kChangeCounter) + 1));
    putU16(b, kMaxBlocks, fileBlocks);
    putU32(b, kAutoInc, autoInc);
    putU16(b, kFirstFreeBlock, firstFreeBlock);
}

namespace {

DbHeader parseHeader(std::span<const std::uint8_t> b, std::uint64_t fileSize,
                     const std::string& file, bool checkCounts);

DbHeader readHeader(File& file, bool checkCounts) {
    const std::string name = file.path().string();
    const std::uint64_t fileSize = file.size();
    std::vector<std::uint8_t> bytes(kFixedHeaderEnd);
    if (fileSize < kFixedHeaderEnd || file.read(0, bytes) != bytes.size())
        throwFileError(code::NotATable, name);
    const std::uint16_t headerSize = getU16(bytes, kHeaderSize);
    if (headerSize < kFixedHeaderEnd || headerSize > fileSize) {
        // A version or file type we do not know says more than the size does.
        return parseHeader(bytes, fileSize, name, checkCounts);
    }
    bytes.resize(headerSize);
    if (file.read(0, bytes) != bytes.size()) throwFileError(code::CorruptHeader, name);
    return parseHeader(bytes, fileSize, name, checkCounts);
}

}  // namespace

DbHeader readDbHeader(File& file) {
    return readHeader(file, true);
}

DbHeader readDbHeaderStructure(File& file) {
    return readHeader(file, false);
}

std::string headerCountProblem(const DbHeader& h, std::uint64_t fileSize) {
    const auto n = [](std::uint64_t v) { return std::to_string(v); };
    if (h.firstBlock > h.fileBlocks)
        return "the first block " + n(h.firstBlock) + " is past the " + n(h.fileBlocks) +
               " blocks it counts";
    if (h.lastBlock > h.fileBlocks)
        return "the last block " + n(h.lastBlock) + " is past the " + n(h.fileBlocks) +
               " blocks it counts";
    if ((h.firstBlock == 0) != (h.lastBlock == 0))
        return "only one end of the block chain is given";
    if (h.numRecords > 0 && h.firstBlock == 0) return "it counts rows but no block";
    if (h.numRecords > static_cast<std::uint64_t>(h.fileBlocks) * h.blockCapacity())
        return "it counts " + n(h.numRecords) + " rows, more than its " + n(h.fileBlocks) +
               " blocks can hold";
    if (h.fileBlocks > 0) {
        const std::uint64_t least = h.blockOffset(h.fileBlocks) + (h.key != 0 ? 256 : 6);
        if (fileSize < least)
            return "it counts " + n(h.fileBlocks) + " blocks, the file of " + n(fileSize) +
                   " bytes ends in block " +
                   n(fileSize <= h.headerSize ? 0 : (fileSize - h.headerSize) / h.blockSize + 1);
    }
    return {};
}

DbHeader parseDbHeader(std::span<const std::uint8_t> bytes, std::uint64_t fileSize,
                       const std::string& file) {
    return parseHeader(bytes, fileSize, file, true);
}

namespace {

DbHeader parseHeader(std::span<const std::uint8_t> b, std::uint64_t fileSize,
                     const std::string& file, bool checkCounts) {
    auto fail = [&file](std::uint16_t c) { throwFileError(c, file); };
    if (b.size() < kFixedHeaderEnd) fail(code::NotATable);

    DbHeader h;
    h.recordSize = getU16(b, kRecordSize);
    h.headerSize = getU16(b, kHeaderSize);
    h.fileType = b[kFileType];
    if (h.fileType != kKeyedFileType && h.fileType != kUnkeyedFileType) fail(code::NotATable);
    h.fileVersion = b[kFileVersion];
    if (h.fileVersion < 3 || h.fileVersion > 12) fail(code::UnsupportedVersion);
    const std::uint8_t maxTableSize = b[kMaxTableSize];
    if (maxTableSize < 1 || maxTableSize > 32) fail(code::CorruptHeader);
    if (h.headerSize < kFixedHeaderEnd || h.headerSize > b.size() || h.headerSize > fileSize)
        fail(code::CorruptHeader);
    b = b.first(h.headerSize);
    const bool extended = h.fileVersion >= 5;
    if (extended && h.headerSize < kExtensionEnd) fail(code::CorruptHeader);

    h.blockSize = maxTableSize * 1024u;
    h.numRecords = getU32(b, kNumRecords);
    h.fileBlocks = getU16(b, kFileBlocks);
    h.firstBlock = getU16(b, kFirstBlock);
    h.lastBlock = getU16(b, kLastBlock);
    h.firstFreeBlock = getU16(b, kFirstFreeBlock);
    h.autoInc = getU32(b, kAutoInc);
    h.writeProtected = b[kWriteProtected] != 0;
    h.sortOrderCode = b[kSortOrder];
    h.key = extended ? getU32(b, kEncryption2) : getU32(b, kEncryption1);
    h.codePage = extended ? getU16(b, kCodePage) : kDosCodePage;
    h.stamp.changeCount = b[kChangeCount2];
    h.stamp.updateTime = extended ? getU32(b, kUpdateTime) : 0;

    const std::size_t numFields = getU16(b, kNumFields);
    h.keyFieldCount = getU16(b, kKeyFields);
    if (numFields == 0 || numFields > 255) fail(code::CorruptHeader);
    if (static_cast<std::size_t>(h.keyFieldCount) > numFields) fail(code::CorruptHeader);
    if (h.keyed() && h.keyFieldCount == 0) fail(code::CorruptHeader);
    if (!h.keyed()) h.keyFieldCount = 0;

    // Variable part: descriptors, table name pointer, name pointers, table name, names.
    std::size_t pos = extended ? kExtensionEnd : kFixedHeaderEnd;
    if (pos + numFields * 2 > b.size()) fail(code::CorruptHeader);
    int offset = 0;
    for (std::size_t i = 0; i < numFields; ++i) {
        FieldSlot slot;
        switch (slotFromDescriptor(b[pos + 2 * i], b[pos + 2 * i + 1], slot)) {
            case SlotResult::UnknownType:
                fail(code::UnsupportedFieldType);
                break;
            case SlotResult::BadSize:
                fail(code::CorruptHeader);
                break;
            case SlotResult::Ok:
                break;
        }
        slot.offset = offset;
        offset += slot.width;
        h.slots.push_back(slot);
    }
    if (offset != h.recordSize || h.recordSize == 0) fail(code::CorruptHeader);
    if (h.recordSize + 6u > h.blockSize) fail(code::CorruptHeader);
    for (int i = 0; i < h.keyFieldCount; ++i)
        if (isBlobKind(h.slots[static_cast<std::size_t>(i)].kind)) fail(code::CorruptHeader);

    pos += numFields * 2 + 4 + numFields * 4 + tableNameLength(h.fileVersion);
    for (std::size_t i = 0; i < numFields; ++i) {
        if (pos >= b.size()) fail(code::CorruptHeader);
        const auto* start = b.data() + pos;
        const auto* nul = static_cast<const std::uint8_t*>(std::memchr(start, 0, b.size() - pos));
        if (!nul) fail(code::CorruptHeader);
        h.names.emplace_back(reinterpret_cast<const char*>(start),
                             static_cast<std::size_t>(nul - start));
        pos += static_cast<std::size_t>(nul - start) + 1;
    }

    if (extended) {
        const std::size_t nameOffset = getU16(b, kSortNameOffset);
        if (nameOffset != 0) {
            const std::size_t at = nameOffset + kFileVerId2;
            if (at >= b.size()) fail(code::CorruptHeader);
            const auto* start = b.data() + at;
            const auto* nul =
                static_cast<const std::uint8_t*>(std::memchr(start, 0, b.size() - at));
            if (!nul) fail(code::CorruptHeader);
            h.sortOrderName.assign(reinterpret_cast<const char*>(start),
                                   static_cast<std::size_t>(nul - start));
        }
    } else if (h.sortOrderCode == 0) {
        h.sortOrderName = "ascii";
    }

    // The chain's ends and the counts must agree with each other and with the file.
    if (checkCounts && !headerCountProblem(h, fileSize).empty()) fail(code::CorruptHeader);

    h.bytes.assign(b.begin(), b.end());
    return h;
}

}  // namespace

TableStructure structureOf(const DbHeader& header, const CodePage& codePage) {
    TableStructure s;
    for (std::size_t i = 0; i < header.slots.size(); ++i) {
        FieldDef field;
        field.name = codePage.toUtf8(header.names[i]);
        field.kind = header.slots[i].kind;
        field.size = header.slots[i].size;
        s.fields.push_back(std::move(field));
    }
    s.keyFieldCount = header.keyFieldCount;
    s.codePage = codePage.number();
    s.blockSizeKiB = static_cast<int>(header.blockSize / 1024);
    s.level = header.level();
    return s;
}

std::vector<std::uint8_t> buildDbHeader(const NewHeader& newTable) {
    const std::size_t n = newTable.slots.size();
    const std::uint8_t version = newTable.level >= 7 ? 12 : newTable.level >= 5 ? 11 : 9;
    const std::size_t descriptors = kExtensionEnd;
    std::size_t namesAt = descriptors + n * 2 + 4 + n * 4;
    const std::size_t tableNameAt = namesAt;
    namesAt += tableNameLength(version);
    std::size_t fieldNumbersAt = namesAt;
    for (const auto& name : newTable.names) fieldNumbersAt += name.size() + 1;
    const std::size_t sortNameAt = fieldNumbersAt + n * 2;
    static constexpr char kSortName[] = "ascii";
    const std::size_t realEnd = sortNameAt + sizeof kSortName;
    const std::size_t headerSize = std::max<std::size_t>(0x800, (realEnd + 0x7FF) & ~0x7FFu);

    std::vector<std::uint8_t> bytes(headerSize, 0);
    std::span<std::uint8_t> b(bytes);
    int recordSize = 0;
    for (const auto& slot : newTable.slots) recordSize += slot.width;
    const bool keyed = newTable.keyFieldCount > 0;
    putU16(b, kRecordSize, static_cast<std::uint16_t>(recordSize));
    putU16(b, kHeaderSize, static_cast<std::uint16_t>(headerSize));
    b[kFileType] = keyed ? kKeyedFileType : kUnkeyedFileType;
    b[kMaxTableSize] = static_cast<std::uint8_t>(newTable.blockSizeKiB);
    putU16(b, kChangeCounter, 1);
    // Engine-made keyed tables always carry a non-zero value here.
    if (keyed) putU32(b, kIndexWorkspace, 0x00010000);
    putU16(b, kNumFields, static_cast<std::uint16_t>(n));
    putU16(b, kKeyFields, static_cast<std::uint16_t>(newTable.keyFieldCount));
    putU32(b, kEncryption1, kEncryptionMoved);
    b[kSortOrder] = 0x00;
    b[kChangeCount1] = 2;  // below 2 the engine is said to ignore the .PX
    b[kChangeCount2] = kNewChangeCount;
    b[kFileVersion] = version;
    if (newTable.key == 0) {
        b[kUnencryptedMark] = 0x1F;
        b[kUnencryptedMark + 1] = 0x0F;
    } else {
        // Engine-made encrypted tables never leave these zero.
        putU32(b, kCryptInfoStart, 0x00010000);
        putU32(b, kCryptInfoEnd, 0x00010004);
    }
    putU16(b, kRealHeaderSize, static_cast<std::uint16_t>(realEnd));
    b[kDataFileMark] = 0x20;
    putU16(b, kFileVerId2, static_cast<std::uint16_t>(0x0100 + version));
    putU16(b, kFileVerId3, static_cast<std::uint16_t>(0x0100 + version));
    putU32(b, kEncryption2, newTable.key);
    putU32(b, kUpdateTime, newTable.updateTime);
    putU16(b, kHiFieldId, static_cast<std::uint16_t>(n + 1));
    putU16(b, kFieldNumbersOffset, static_cast<std::uint16_t>(fieldNumbersAt - kFileVerId2));
    putU16(b, kCodePage, static_cast<std::uint16_t>(newTable.codePage));
    b[kUnknown6C] = 0x01;
    b[kUnknown6C + 1] = 0x01;
    putU16(b, kSortNameOffset, static_cast<std::uint16_t>(sortNameAt - kFileVerId2));
    putU16(b, kChangeCount4, 1);

    for (std::size_t i = 0; i < n; ++i) {
        b[descriptors + 2 * i] = newTable.slots[i].typeCode;
        b[descriptors + 2 * i + 1] = newTable.slots[i].sizeByte;
    }
    const std::size_t nameRoom = tableNameLength(version) - 1;
    std::memcpy(bytes.data() + tableNameAt, newTable.tableName.data(),
                std::min(newTable.tableName.size(), nameRoom));
    std::size_t pos = namesAt;
    for (const auto& name : newTable.names) {
        std::memcpy(bytes.data() + pos, name.data(), name.size());
        pos += name.size() + 1;
    }
    for (std::size_t i = 0; i < n; ++i)
        putU16(b, fieldNumbersAt + 2 * i, static_cast<std::uint16_t>(i + 1));
    std::memcpy(bytes.data() + sortNameAt, kSortName, sizeof kSortName);
    return bytes;
}

}  // namespace errlog::engine::paradox

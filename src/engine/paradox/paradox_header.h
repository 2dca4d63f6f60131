#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "engine/codepage.h"
#include "engine/file_io.h"
#include "engine/paradox/validity_file.h"
#include "engine/table_structure.h"
#include "engine/value.h"

namespace errlog::engine::paradox {

// One field as the header declares it, and where it sits in a record.
struct FieldSlot {
    FieldKind kind = FieldKind::Alpha;
    int size = 0;  // as in FieldDef: characters, leader, decimals, or 0
    std::uint8_t typeCode = 0;
    std::uint8_t sizeByte = 0;  // as stored in the descriptor
    int offset = 0;             // in the record
    int width = 0;              // bytes in the record
};

// The slot a field definition asks for; false when the size is out of range for the kind.
bool slotForField(const FieldDef& field, FieldSlot& slot);

inline constexpr std::size_t kFixedHeaderEnd = 0x58;
inline constexpr std::uint8_t kKeyedFileType = 0;
inline constexpr std::uint8_t kUnkeyedFileType = 2;

// The header of a .DB. bytes keeps everything as read, so a rewrite changes only the counts
// this engine maintains and leaves bytes it does not understand alone.
struct DbHeader {
    std::vector<std::uint8_t> bytes;
    std::uint16_t recordSize = 0;
    std::uint16_t headerSize = 0;
    std::uint8_t fileType = kUnkeyedFileType;
    std::uint32_t blockSize = 0;
    std::uint32_t numRecords = 0;
    std::uint16_t fileBlocks = 0;
    std::uint16_t firstBlock = 0;
    std::uint16_t lastBlock = 0;
    std::uint16_t firstFreeBlock = 0;  // blocks given up are listed from here, 0 = none
    std::uint8_t fileVersion = 0;
    std::uint32_t autoInc = 0;
    std::uint32_t key = 0;  // encryption key, 0 = not encrypted
    bool writeProtected = false;
    std::uint8_t sortOrderCode = 0;
    std::string sortOrderName;
    int codePage = 0;
    int keyFieldCount = 0;
    std::vector<FieldSlot> slots;
    std::vector<std::string> names;  // in the table's code page
    ValidityStamp stamp;

    bool keyed() const { return fileType == kKeyedFileType; }
    int level() const;  // 3, 4, 5 or 7
    // 3.x headers have no code page field, and 0 there names none either.
    bool namesCodePage() const { return fileVersion >= 5 && codePage != 0; }
    int keyWidth() const;
    std::uint32_t blockCapacity() const { return (blockSize - 6) / recordSize; }
    std::uint64_t blockOffset(std::uint32_t number) const {
        return headerSize + static_cast<std::uint64_t>(number - 1) * blockSize;
    }
    // Writes the counts (records, blocks, chain ends, free list, autoincrement) into bytes and
    // advances the change counter.
    void storeCounts();
};

// The structure a header describes, names in UTF-8, without validity checks.
TableStructure structureOf(const DbHeader& header, const CodePage& codePage);

// Reads and checks a .DB header: every count, size and block number is checked against the
// others and against the file's size. Throws EngineError (NotATable, UnsupportedVersion,
// UnsupportedFieldType, CorruptHeader) naming the file.
DbHeader readDbHeader(File& file);
DbHeader parseDbHeader(std::span<const std::uint8_t> bytes, std::uint64_t fileSize,
                       const std::string& file);
// The same with the counts left unchecked, for a check of a damaged table: the fields and
// sizes must still make sense.
DbHeader readDbHeaderStructure(File& file);
// What is wrong with the header's counts and chain ends, against each other and the file's
// size; empty when nothing is.
std::string headerCountProblem(const DbHeader& header, std::uint64_t fileSize);

// What a new table's header is made of; names already in the table's code page.
struct NewHeader {
    std::vector<FieldSlot> slots;
    std::vector<std::string> names;
    int keyFieldCount = 0;
    int level = 7;
    int blockSizeKiB = 4;
    int codePage = 1252;
    std::uint32_t key = 0;
    std::string tableName;         // stored as the table's name, cut to fit
    std::uint32_t updateTime = 0;  // copied into a .VAL as its stamp
};

inline constexpr std::uint8_t kNewChangeCount = 1;  // header byte 0x2E of a new table

std::vector<std::uint8_t> buildDbHeader(const NewHeader& newTable);

}  // namespace errlog::engine::paradox

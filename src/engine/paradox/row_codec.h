#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/codepage.h"
#include "engine/paradox/blob_file.h"
#include "engine/paradox/paradox_header.h"
#include "engine/paradox/text_encoder.h"
#include "engine/table_structure.h"
#include "engine/value.h"

namespace errlog::engine::paradox {

// A BLOB value too long for its leader: it goes to the .MB when the row is written.
struct PendingBlob {
    std::size_t row = 0;  // which of the rows being written
    std::size_t field = 0;
    Bytes data;  // as stored, with the prefix of graphic and OLE values
};

// The tail of a BLOB field of a record when its value lies in the .MB, else a blank tail.
BlobTail storedBlobTail(const FieldSlot& slot, std::span<const std::uint8_t> record);

// Turns records into rows and rows into records for one table: field encodings, BLOB
// leaders and tails, and the validity checks a written row must pass.
class RowCodec {
public:
    // The .MB value a tail points at, valid until the reader is called again.
    using BlobReader = std::function<std::span<const std::uint8_t>(const BlobTail&)>;

    RowCodec(const std::vector<FieldSlot>& slots, const TableStructure& structure,
             const CodePage& codePage, std::string tableName);

    // Decodes into row, reusing its vector and the strings its values hold.
    void decode(std::span<const std::uint8_t> record, const BlobReader& readBlob, Row& row) const;

    // Checks and encodes a row to append into record (its bytes in a block): defaults fill
    // blanks, blank autoincrement fields take the next number after autoInc (which
    // advances), then required, type, length, code page and minimum/maximum are checked.
    // BLOBs longer than their leader are added to blobs under rowNumber. Throws EngineError
    // naming field and table.
    void encode(const Row& row, std::uint32_t& autoInc, std::span<std::uint8_t> record,
                std::size_t rowNumber, std::vector<PendingBlob>& blobs) const;

    // Points a record at its BLOB once the .MB holds it.
    void placeBlob(std::span<std::uint8_t> record, const PendingBlob& blob,
                   const BlobTail& tail) const;

private:
    [[noreturn]] void fieldError(std::uint16_t code, std::size_t field) const;
    void encodeBlob(std::size_t field, const Value& value, std::span<std::uint8_t> out,
                    std::size_t rowNumber, std::vector<PendingBlob>& blobs) const;
    void decodeBlob(std::size_t field, std::span<const std::uint8_t> bytes,
                    const BlobReader& readBlob, Value& into) const;

    const std::vector<FieldSlot>& slots_;
    const TableStructure& structure_;
    const CodePage& codePage_;
    std::string tableName_;
    TextEncoder text_;
    std::vector<Bytes> minimum_;  // encoded, empty when none
    std::vector<Bytes> maximum_;
};

}  // namespace errlog::engine::paradox

#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/codepage.h"
#include "engine/dbase/dbf_header.h"
#include "engine/paradox/text_encoder.h"
#include "engine/table_structure.h"
#include "engine/value.h"

namespace errlog::engine::dbase {

// The engine's kind for a stored field: text, whole number, number, money, date, timestamp,
// logical, memo or binary.
FieldKind fieldKindOf(const DbfField& field, const DbfHeader& header);
// Whether the field holds a block number of the memo file.
bool pointsIntoMemo(const DbfField& field, const DbfHeader& header);

// A memo value waiting for its place in the memo file when a row is written.
struct PendingMemo {
    std::size_t field = 0;
    Bytes data;  // as stored
    bool text = true;
};

// Turns records into rows and rows into records for one table.
class RecordCodec {
public:
    // The stored bytes of the memo at block, valid until the next call; empty when blank.
    using MemoReader = std::function<std::span<const std::uint8_t>(std::uint32_t block)>;

    // checks are the fields' validity checks (dBASE 7), applied when rows are written.
    RecordCodec(const DbfHeader& header, const std::vector<FieldDef>& fields,
                const CodePage& codePage, std::string tableName);

    // Decodes the fields of a record (deletion flag at byte 0) into row.
    void decode(std::span<const std::uint8_t> record, const MemoReader& readMemo, Row& row) const;
    // One field's value from its stored bytes, memo fields excepted; for validity checks
    // stored in a header.
    Value decodeStored(std::size_t field, std::span<const std::uint8_t> bytes) const;

    // Checks and encodes row into record (recordSize bytes, flag live); memo values are added
    // to memos and their fields left blank until placeMemo. Throws EngineError naming field
    // and table.
    void encode(const Row& row, std::span<std::uint8_t> record,
                std::vector<PendingMemo>& memos) const;
    // One field's stored bytes, for validity checks kept in a new table's header.
    Bytes encodeStored(std::size_t field, const Value& value) const;
    void placeMemo(std::span<std::uint8_t> record, std::size_t field, std::uint32_t block) const;

private:
    [[noreturn]] void fieldError(std::uint16_t code, std::size_t field) const;
    void decodeField(std::size_t i, std::span<const std::uint8_t> bytes, Value& into) const;
    void encodeField(std::size_t i, const Value& value, std::span<std::uint8_t> out) const;
    void blank(std::size_t i, std::span<std::uint8_t> out) const;
    bool textOf(std::size_t i, const Value& value, Bytes& out) const;

    const DbfHeader& header_;
    const std::vector<FieldDef>& fields_;
    const CodePage& codePage_;
    std::string tableName_;
    paradox::TextEncoder text_;
    std::vector<FieldKind> kinds_;
};

}  // namespace errlog::engine::dbase

#include "engine/paradox/row_codec.h"

#include <algorithm>
#include <limits>

#include "engine/byte_order.h"
#include "engine/engine_error.h"
#include "engine/paradox/field_codec.h"

namespace errlog::engine::paradox {

namespace {

constexpr std::size_t kTailSize = 10;
constexpr std::size_t kPrefixSize = 8;
// A single-BLOB block counts its length in 4 KiB units in 16 bits, with a 9-byte head.
constexpr std::size_t kMaxBlobLength = 0xFFFFu * 4096u - 9u;

// Graphic and OLE values carry an 8-byte prefix in the .MB: a type marker and the payload
// length.
std::uint8_t prefixMarker(FieldKind kind) {
    return kind == FieldKind::Graphic ? 0x01 : 0x02;
}

bool hasPrefix(FieldKind kind) {
    return kind == FieldKind::Graphic || kind == FieldKind::Ole;
}

// Strips the prefix only when it is exactly what we expect, so unknown layouts come back whole.
Bytes withoutPrefix(FieldKind kind, std::span<const std::uint8_t> d) {
    const bool prefixed = d.size() >= kPrefixSize && d[0] == 0x01 && d[1] == 0x00 && d[2] == 0x00 &&
                          d[3] == prefixMarker(kind) && getU32(d, 4) == d.size() - kPrefixSize;
    if (prefixed) d = d.subspan(kPrefixSize);
    return Bytes(d.begin(), d.end());
}

// Empty text and empty bytes are stored as blanks, so they count as blank for the checks.
bool blankWhenStored(const Value& value) {
    if (isBlank(value)) return true;
    if (const auto* text = std::get_if<std::string>(&value)) return text->empty();
    if (const auto* bytes = std::get_if<Bytes>(&value)) return bytes->empty();
    return false;
}

std::uint16_t codeFor(EncodeResult result) {
    switch (result) {
        case EncodeResult::NotInCodePage:
            return code::NotInCodePage;
        case EncodeResult::TooLong:
            return code::ValueTooLong;
        case EncodeResult::WrongType:
        case EncodeResult::OutOfRange:
        case EncodeResult::Ok:
            break;
    }
    return code::InvalidParameter;
}

}  // namespace

RowCodec::RowCodec(const std::vector<FieldSlot>& slots, const TableStructure& structure,
                   const CodePage& codePage, std::string tableName)
    : slots_(slots),
      structure_(structure),
      codePage_(codePage),
      tableName_(std::move(tableName)),
      text_(codePage),
      minimum_(slots.size()),
      maximum_(slots.size()) {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const FieldSlot& slot = slots_[i];
        if (isBlobKind(slot.kind)) continue;
        const FieldCheck& check = structure_.fields[i].check;
        // Bounds are compared in their stored form, whose byte order is the value order.
        auto encodeBound = [&](const Value& bound, Bytes& out) {
            if (isBlank(bound)) return;
            Bytes bytes(static_cast<std::size_t>(slot.width));
            if (encodeField(slot.kind, slot.size, bound, bytes, codePage_, &text_) ==
                EncodeResult::Ok)
                out = std::move(bytes);
        };
        encodeBound(check.minimum, minimum_[i]);
        encodeBound(check.maximum, maximum_[i]);
    }
}

void RowCodec::fieldError(std::uint16_t c, std::size_t field) const {
    throwFieldError(c, structure_.fields[field].name, tableName_);
}

void RowCodec::decode(std::span<const std::uint8_t> record, const BlobReader& readBlob,
                      Row& row) const {
    row.resize(slots_.size());
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const FieldSlot& slot = slots_[i];
        const auto bytes = record.subspan(static_cast<std::size_t>(slot.offset),
                                          static_cast<std::size_t>(slot.width));
        if (isBlobKind(slot.kind))
            decodeBlob(i, bytes, readBlob, row[i]);
        else
            decodeField(slot.kind, slot.size, bytes, codePage_, row[i]);
    }
}

BlobTail storedBlobTail(const FieldSlot& slot, std::span<const std::uint8_t> record) {
    const auto bytes =
        record.subspan(static_cast<std::size_t>(slot.offset), static_cast<std::size_t>(slot.width));
    const std::size_t leader = bytes.size() - kTailSize;
    const BlobTail tail = BlobTail::decode(
        std::span<const std::uint8_t, kTailSize>(bytes.data() + leader, kTailSize));
    return tail.length > leader ? tail : BlobTail{};
}

void RowCodec::decodeBlob(std::size_t field, std::span<const std::uint8_t> bytes,
                          const BlobReader& readBlob, Value& into) const {
    const FieldSlot& slot = slots_[field];
    const std::size_t leader = bytes.size() - kTailSize;
    const BlobTail tail = BlobTail::decode(
        std::span<const std::uint8_t, kTailSize>(bytes.data() + leader, kTailSize));
    if (tail.length == 0) {
        into = std::monostate{};
        return;
    }
    const std::span<const std::uint8_t> data =
        tail.length <= leader ? bytes.first(tail.length) : readBlob(tail);
    if (slot.kind == FieldKind::Memo)
        setText(into, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                codePage_);
    else if (hasPrefix(slot.kind))
        into = withoutPrefix(slot.kind, data);
    else
        into = Bytes(data.begin(), data.end());
}

void RowCodec::encode(const Row& row, std::uint32_t& autoInc, std::span<std::uint8_t> record,
                      std::size_t rowNumber, std::vector<PendingBlob>& blobs) const {
    if (row.size() != slots_.size())
        throw EngineError(code::InvalidParameter, {{code::ContextTable, tableName_}});
    // Blanks are zeros; the slot may hold what a deleted record left there.
    std::fill(record.begin(), record.end(), std::uint8_t{0});
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const FieldSlot& slot = slots_[i];
        const FieldCheck& check = structure_.fields[i].check;
        const Value* value = &row[i];
        Value next;
        if (blankWhenStored(*value) && !isBlank(check.defaultValue)) value = &check.defaultValue;
        if (blankWhenStored(*value) && slot.kind == FieldKind::AutoIncrement) {
            if (autoInc >= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
                fieldError(code::InvalidParameter, i);
            next = static_cast<std::int64_t>(autoInc) + 1;
            value = &next;
        }
        if (blankWhenStored(*value)) {
            if (check.required) fieldError(code::RequiredFieldMissing, i);
            continue;  // the record is zero already
        }
        const auto bytes = record.subspan(static_cast<std::size_t>(slot.offset),
                                          static_cast<std::size_t>(slot.width));
        if (isBlobKind(slot.kind)) {
            encodeBlob(i, *value, bytes, rowNumber, blobs);
            continue;
        }
        const EncodeResult result =
            encodeField(slot.kind, slot.size, *value, bytes, codePage_, &text_);
        if (result != EncodeResult::Ok) fieldError(codeFor(result), i);
        if (!minimum_[i].empty() && compareEncoded(bytes, minimum_[i]) < 0)
            fieldError(code::BelowMinimum, i);
        if (!maximum_[i].empty() && compareEncoded(bytes, maximum_[i]) > 0)
            fieldError(code::AboveMaximum, i);
        if (slot.kind == FieldKind::AutoIncrement) {
            // A number given by hand moves the counter on, so later blanks stay unique.
            const auto* given = std::get_if<std::int64_t>(value);
            if (given && *given > static_cast<std::int64_t>(autoInc))
                autoInc = static_cast<std::uint32_t>(*given);
        }
    }
}

void RowCodec::encodeBlob(std::size_t field, const Value& value, std::span<std::uint8_t> out,
                          std::size_t rowNumber, std::vector<PendingBlob>& blobs) const {
    const FieldSlot& slot = slots_[field];
    Bytes data;
    if (slot.kind == FieldKind::Memo) {
        const auto* text = std::get_if<std::string>(&value);
        if (!text) fieldError(code::InvalidParameter, field);
        if (text->empty()) return;
        if (!text_.encode(*text, data)) fieldError(code::NotInCodePage, field);
    } else {
        const auto* bytes = std::get_if<Bytes>(&value);
        if (!bytes) fieldError(code::InvalidParameter, field);
        if (bytes->empty()) return;
        if (hasPrefix(slot.kind)) {
            if (bytes->size() > kMaxBlobLength) fieldError(code::ValueTooLong, field);
            data.assign(kPrefixSize + bytes->size(), 0);
            data[0] = 0x01;
            data[3] = prefixMarker(slot.kind);
            putU32(data, 4, static_cast<std::uint32_t>(bytes->size()));
            std::copy(bytes->begin(), bytes->end(), data.begin() + kPrefixSize);
        } else {
            data = *bytes;
        }
    }
    if (data.size() > kMaxBlobLength) fieldError(code::ValueTooLong, field);

    const std::size_t leader = out.size() - kTailSize;
    BlobTail tail;
    tail.length = static_cast<std::uint32_t>(data.size());
    if (data.size() <= leader) {
        std::copy(data.begin(), data.end(), out.begin());
        tail.encode(std::span<std::uint8_t, kTailSize>(out.data() + leader, kTailSize));
        return;
    }
    // The leader holds the value's start; for graphic and OLE the start of the payload.
    const std::size_t skip = hasPrefix(slot.kind) ? kPrefixSize : 0;
    const std::size_t copied = std::min(leader, data.size() - skip);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(skip), copied, out.begin());
    tail.encode(std::span<std::uint8_t, kTailSize>(out.data() + leader, kTailSize));
    blobs.push_back({rowNumber, field, std::move(data)});
}

void RowCodec::placeBlob(std::span<std::uint8_t> record, const PendingBlob& blob,
                         const BlobTail& tail) const {
    const FieldSlot& slot = slots_[blob.field];
    const std::size_t tailAt = static_cast<std::size_t>(slot.offset + slot.width) - kTailSize;
    tail.encode(std::span<std::uint8_t, kTailSize>(record.data() + tailAt, kTailSize));
}

}  // namespace errlog::engine::paradox

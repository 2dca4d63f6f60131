/*
 * Converts between the bytes of one dBASE or FoxPro record and the engine's row values.
 * fieldKindOf and pointsIntoMemo classify each field from its type letter, its flags and the
 * header's level, and RecordCodec caches those kinds at construction. decode walks the fields in
 * header order, honours null and variable-length bits, resolves memo block numbers through the
 * caller's reader and hands every other field to decodeField. encode applies defaults and validity
 * checks, queues memo data as PendingMemo for the caller to write, and leaves memo fields blank
 * until placeMemo stores the block each one got. The codec holds references to the header, the
 * field definitions and the code page, so those must outlive it.
 */
#include "engine/dbase/record_codec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "engine/byte_order.h"
#include "engine/engine_error.h"
#include "engine/paradox/field_codec.h"

namespace errlog::engine::dbase {

namespace {

// Milliseconds in one day; timestamps count from day one in this unit.
constexpr double kMsPerDay = 86400000.0;
// Julian day number of 0001-01-01, day 1 of the engine's calendar.
constexpr std::int64_t kJulianDayOfDayOne = 1721426;
// Memo values longer than this are refused with ValueTooLong before anything is written.
constexpr std::size_t kMaxMemoLength = 0x7FFFFFF0;

// The space that dBASE pads with and the NUL that some writers pad with both count as padding.
bool isSpace(std::uint8_t c) {
    return c == ' ' || c == 0;
}

// Where the padding of spaces and NULs at the end starts; eight bytes at a time, since most
// of a character field is padding.
std::size_t endOfText(std::span<const std::uint8_t> bytes) {
    constexpr std::uint64_t kNotBlank = 0xDFDFDFDFDFDFDFDFull;  // zero only for ' ' and NUL
    std::size_t end = bytes.size();
    // Steps back a whole word while all eight bytes are padding, then trims byte by byte: a
    // 20-byte field holding ABC and 17 spaces skips bytes 12..19 and 4..11 to reach end 4, stops
    // because fewer than 8 remain, and the byte loop leaves 3.
    for (; end >= 8; end -= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + end - 8, 8);
        if (word & kNotBlank) break;
    }
    while (end > 0 && isSpace(bytes[end - 1])) --end;
    return end;
}

// Drops padding at both ends, for numbers, dates and memo pointers written right-aligned; the view
// points into bytes and lives no longer than they do.
std::string_view trimmed(std::span<const std::uint8_t> bytes) {
    std::size_t begin = 0;
    const std::size_t end = endOfText(bytes);
    while (begin < end && isSpace(bytes[begin])) ++begin;
    return {reinterpret_cast<const char*>(bytes.data()) + begin, end - begin};
}

// Whole numbers kept as text fit an int64 up to 18 digits.
constexpr std::uint32_t kWholeNumberDigits = 18;

// dBASE 7's binary fields, stored as the same engine stores Paradox longs, numbers and
// timestamps (big-endian, sign bit flipped); one of another length is read as text. The
// descriptions of '@' disagree: two longs of day and time, or the milliseconds since
// 0001-01-01 as a double. We take the second, the Paradox timestamp.
bool level7Binary(const DbfField& f, const DbfHeader& h) {
    // Outside level 7 these types take the codec's own paths in decodeField and encodeField.
    if (!h.level7()) return false;
    if (f.type == 'I' || f.type == '+') return f.length == 4;
    return (f.type == 'O' || f.type == '@') && f.length == 8;
}

// Parses a decimal number, accepting a comma as the decimal point and a leading plus, which
// from_chars alone refuses; trailing text, infinity or NaN gives nullopt. Example: "1,5" gives
// 1.5, "+7" gives 7, "1.5x" gives nothing.
std::optional<double> parseNumber(std::string_view text) {
    double v = 0;
    std::string s(text);
    std::replace(s.begin(), s.end(), ',', '.');  // lenient: some writers use a comma
    if (!s.empty() && s[0] == '+') s.erase(0, 1);
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Reads eight bytes least significant first, the order money and FoxPro doubles use here.
std::int64_t getS64(std::span<const std::uint8_t> b) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | b[static_cast<std::size_t>(i)];
    return static_cast<std::int64_t>(v);
}

// The inverse of getS64: writes value least significant byte first.
void putS64(std::span<std::uint8_t> b, std::int64_t value) {
    auto v = static_cast<std::uint64_t>(value);
    for (std::size_t i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Takes the stored bit pattern as a double, with no conversion.
double getDouble(std::span<const std::uint8_t> b) {
    const auto bits = static_cast<std::uint64_t>(getS64(b));
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The kind the Paradox encoding of a dBASE 7 binary field stands for.
FieldKind paradoxKind(char type) {
    // Only reached for fields level7Binary accepts, so every type other than I, + and O here is @.
    switch (type) {
        case 'I':
            return FieldKind::Long;
        case '+':
            return FieldKind::AutoIncrement;
        case 'O':
            return FieldKind::Number;
        default:
            return FieldKind::Timestamp;
    }
}

// Whether the field's bit in the record's null-flags area is set; a negative bit means the field
// has none, and a bit past the area reads as clear. Example: bit 10 is bit 2 of the area's second
// byte.
bool nullBitSet(std::span<const std::uint8_t> record, const DbfHeader& h, int bit) {
    if (bit < 0 || !h.nullFlags) return false;
    const std::size_t byte = h.nullFlags->offset + static_cast<std::size_t>(bit / 8);
    if (byte >= h.nullFlags->offset + h.nullFlags->length) return false;
    return (record[byte] >> (bit % 8)) & 1;
}

// Sets or clears the same bit nullBitSet reads, doing nothing for a negative bit or one past the
// area.
void setNullBit(std::span<std::uint8_t> record, const DbfHeader& h, int bit, bool set) {
    if (bit < 0 || !h.nullFlags) return;
    const std::size_t byte = h.nullFlags->offset + static_cast<std::size_t>(bit / 8);
    if (byte >= h.nullFlags->offset + h.nullFlags->length) return;
    const auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
    record[byte] = static_cast<std::uint8_t>(set ? record[byte] | mask : record[byte] & ~mask);
}

}  // namespace

// The FoxPro binary flag turns C and V into raw bytes and M into a binary memo; unknown type
// letters fall back to raw bytes.
FieldKind fieldKindOf(const DbfField& f, const DbfHeader& h) {
    const bool binary = (f.foxFlags & kFoxBinary) != 0;
    switch (f.type) {
        case 'C':
        case 'V':
            return binary ? FieldKind::Bytes : FieldKind::Alpha;
        case 'Q':
            return FieldKind::Bytes;
        case 'N':
        case 'F':
            // Numbers with no decimals that fit kWholeNumberDigits read as whole: N(10,0) is Long,
            // while N(20,0) and N(10,2) are Number.
            return f.decimals == 0 && f.length <= kWholeNumberDigits ? FieldKind::Long
                                                                     : FieldKind::Number;
        case 'I':
            return (f.foxFlags & kFoxAutoIncrement) ? FieldKind::AutoIncrement : FieldKind::Long;
        case '+':
            return FieldKind::AutoIncrement;
        case 'Y':
            return FieldKind::Money;
        case 'T':
        case '@':
            return FieldKind::Timestamp;
        case 'O':
            return FieldKind::Number;
        case 'B':
            // B is a stored double in Visual FoxPro and a memo pointer in the others, the same
            // split pointsIntoMemo makes.
            return h.visualFoxPro() ? FieldKind::Number : FieldKind::Binary;
        case 'D':
            return FieldKind::Date;
        case 'L':
            return FieldKind::Logical;
        case 'M':
            return binary ? FieldKind::Binary : FieldKind::Memo;
        case 'G':
            return FieldKind::Ole;
        case 'P':
            return FieldKind::Graphic;
        case 'W':
            return FieldKind::Binary;
        default:
            return FieldKind::Bytes;
    }
}

// These fields hold a block number, as four binary bytes or as digits, which decode resolves and
// placeMemo writes.
bool pointsIntoMemo(const DbfField& f, const DbfHeader& h) {
    switch (f.type) {
        case 'M':
        case 'G':
        case 'P':
        case 'W':
            return true;
        case 'B':
            return !h.visualFoxPro();
        default:
            return false;
    }
}

RecordCodec::RecordCodec(const DbfHeader& header, const std::vector<FieldDef>& fields,
                         const CodePage& codePage, std::string tableName)
    : header_(header),
      fields_(fields),
      codePage_(codePage),
      tableName_(std::move(tableName)),
      text_(codePage) {
    // kinds_ is indexed like header_.fields, so decode and encode look a field's kind up by its
    // position.
    for (const auto& f : header_.fields) kinds_.push_back(fieldKindOf(f, header_));
}

void RecordCodec::fieldError(std::uint16_t c, std::size_t field) const {
    throwFieldError(c, fields_[field].name, tableName_);
}

void RecordCodec::decode(std::span<const std::uint8_t> record, const MemoReader& readMemo,
                         Row& row) const {
    // Only resized, so each field's old value is overwritten below, and Bytes already held can be
    // reused.
    row.resize(header_.fields.size());
    for (std::size_t i = 0; i < header_.fields.size(); ++i) {
        const DbfField& f = header_.fields[i];
        const auto bytes = record.subspan(f.offset, f.length);
        // A set null bit wins over whatever bytes the field holds.
        if (nullBitSet(record, header_, f.nullBit)) {
            row[i] = std::monostate{};
            continue;
        }
        if (f.type == 'V' || f.type == 'Q') {
            // Shorter values keep their length in the last byte.
            std::size_t length = bytes.size();
            // The last byte counts only when the variable-length bit is set, and it is capped at
            // size - 1 so a damaged length cannot reach past the data. Example: a 10-byte field
            // ending in 3 yields its first 3 bytes.
            if (nullBitSet(record, header_, f.varLengthBit) && !bytes.empty())
                length = std::min<std::size_t>(bytes.back(), bytes.size() - 1);
            decodeField(i, bytes.first(length), row[i]);
            continue;
        }
        if (!pointsIntoMemo(f, header_)) {
            decodeField(i, bytes, row[i]);
            continue;
        }
        // A 4-byte field holds the block in binary; wider ones hold it as text, and text that is
        // not wholly digits counts as no memo.
        std::uint32_t block = 0;
        if (f.length == 4) {
            block = getU32(bytes, 0);
        } else {
            const auto digits = trimmed(bytes);
            const auto [end, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), block);
            if (ec != std::errc() || end != digits.data() + digits.size()) block = 0;
        }
        // Block 0 is the memo file's header block, so 0 means no memo.
        if (block == 0) {
            row[i] = std::monostate{};
            continue;
        }
        // The reader gives an empty span for a blank or unreadable memo, which becomes a blank
        // value.
        const auto data = readMemo(block);
        // Text memos become strings through the code page; binary ones are copied, into the Bytes
        // already in row[i] when there is one, so its storage is kept.
        if (data.empty())
            row[i] = std::monostate{};
        else if (kinds_[i] == FieldKind::Memo)
            paradox::setText(
                row[i], std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                codePage_);
        else if (auto* held = std::get_if<Bytes>(&row[i]))
            held->assign(data.begin(), data.end());
        else
            row[i] = Bytes(data.begin(), data.end());
    }
}

// Memo fields give a default-constructed Value, since their bytes are only a block number.
Value RecordCodec::decodeStored(std::size_t field, std::span<const std::uint8_t> bytes) const {
    Value v;
    if (!pointsIntoMemo(header_.fields[field], header_)) decodeField(field, bytes, v);
    return v;
}

void RecordCodec::decodeField(std::size_t i, std::span<const std::uint8_t> bytes,
                              Value& into) const {
    const DbfField& f = header_.fields[i];
    // Only a span of the exact field length goes to the Paradox decoder; any other length falls
    // through to the paths below.
    if (level7Binary(f, header_) && bytes.size() == f.length) {
        paradox::decodeField(paradoxKind(f.type), 0, bytes, codePage_, into);
        return;
    }
    switch (kinds_[i]) {
        case FieldKind::Alpha: {
            // Trailing padding is dropped and leading spaces kept; a field of nothing but padding
            // is blank.
            const std::size_t end = endOfText(bytes);
            if (end == 0)
                into = std::monostate{};
            else
                paradox::setText(into,
                                 std::string_view(reinterpret_cast<const char*>(bytes.data()), end),
                                 codePage_);
            return;
        }
        case FieldKind::Bytes:
            into = Bytes(bytes.begin(), bytes.end());
            return;
        case FieldKind::Long:
        case FieldKind::AutoIncrement:
            if (f.type == 'I' && bytes.size() == 4) {
                into = std::int64_t{static_cast<std::int32_t>(getU32(bytes, 0))};
                return;
            } else {
                // Exact integer text is tried first. Failing that, text such as 12.6 or 1,5 is
                // parsed as a number and rounded, to 13 and 2. Text that is no number is blank.
                const auto text = trimmed(bytes);
                std::int64_t v = 0;
                const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
                if (!text.empty() && ec == std::errc() && end == text.data() + text.size()) {
                    into = v;
                    return;
                }
                const auto d = parseNumber(text);
                // The 9.2e18 bound keeps llround's result within int64; larger values are blank.
                if (d && std::fabs(*d) < 9.2e18)
                    into = static_cast<std::int64_t>(std::llround(*d));
                else
                    into = std::monostate{};
                return;
            }
        case FieldKind::Number:
            // B and O fields of 8 bytes hold a raw double; N and F hold digits.
            if ((f.type == 'B' || f.type == 'O') && bytes.size() == 8) {
                into = getDouble(bytes);
                return;
            } else if (const auto d = parseNumber(trimmed(bytes))) {
                into = *d;
            } else {
                into = std::monostate{};
            }
            return;
        case FieldKind::Money:
            // Money is an int64 in units of 1/10000: a stored 12345 reads as 1.2345.
            if (bytes.size() == 8)
                into = static_cast<double>(getS64(bytes)) / 10000.0;
            else
                into = std::monostate{};
            return;
        case FieldKind::Timestamp: {
            if (bytes.size() != 8) {
                into = std::monostate{};
                return;
            }
            // The Julian day number comes first, then the milliseconds into that day; both zero is
            // the blank a writer leaves.
            const std::uint32_t julian = getU32(bytes, 0);
            const std::uint32_t ms = getU32(bytes, 4);
            if (julian == 0 && ms == 0) {
                into = std::monostate{};
                return;
            }
            // Julian day 1721426 is day one, so it gives 86400000 ms plus the time of day; the
            // engine counts its timestamps from day one, not from zero.
            const Timestamp ts{static_cast<double>(julian - kJulianDayOfDayOne + 1) * kMsPerDay +
                               ms};
            // A time of day of a whole day or more, or a timestamp the engine cannot hold, is
            // Impossible rather than blank, and the table checker reports Impossible values.
            if (ms >= kMsPerDay || !isPossible(ts))
                into = Impossible{};
            else
                into = ts;
            return;
        }
        case FieldKind::Date: {
            const auto text = trimmed(bytes);
            // Blank text and all-zero text such as 00000000 are the blank dates writers leave.
            if (text.empty() || text.find_first_not_of('0') == std::string_view::npos) {
                into = std::monostate{};
                return;
            }
            int y = 0;
            unsigned m = 0, d = 0;
            // Only exactly eight digits parse, as YYYYMMDD; anything else leaves y, m and d at 0
            // and ends as Impossible.
            const bool digits =
                text.size() == 8 &&
                std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (digits) {
                std::from_chars(text.data(), text.data() + 4, y);
                std::from_chars(text.data() + 4, text.data() + 6, m);
                std::from_chars(text.data() + 6, text.data() + 8, d);
            }
            // The round trip through a day count and back catches a month or day that does not
            // name a real date: it comes back different and reads as Impossible.
            const Date date{daysFromCivil(y, m, d)};
            int yy = 0;
            unsigned mm = 0, dd = 0;
            civilFromDays(date.days, yy, mm, dd);
            if (!digits || yy != y || mm != m || dd != d)
                into = Impossible{};
            else
                into = date;
            return;
        }
        case FieldKind::Logical: {
            // Only the first byte counts; a space, '?' or any other byte reads as blank.
            const char c = bytes.empty() ? ' ' : static_cast<char>(bytes[0]);
            if (c == 'T' || c == 't' || c == 'Y' || c == 'y')
                into = true;
            else if (c == 'F' || c == 'f' || c == 'N' || c == 'n')
                into = false;
            else
                into = std::monostate{};
            return;
        }
        default:
            into = Bytes(bytes.begin(), bytes.end());
            return;
    }
}

// Strings are encoded in the table's code page, throwing NotInCodePage when a character has no
// byte there; Bytes are copied as they are; any other kind returns false and the caller decides.
bool RecordCodec::textOf(std::size_t i, const Value& value, Bytes& out) const {
    if (const auto* s = std::get_if<std::string>(&value)) {
        if (!text_.encode(*s, out)) fieldError(code::NotInCodePage, i);
        return true;
    }
    if (const auto* b = std::get_if<Bytes>(&value)) {
        out = *b;
        return true;
    }
    return false;
}

// Binary-stored fields are filled with zero bytes and text fields with spaces, the padding each
// storage uses; encodeField also writes over this padding.
void RecordCodec::blank(std::size_t i, std::span<std::uint8_t> out) const {
    const DbfField& f = header_.fields[i];
    const bool binaryStorage = level7Binary(f, header_) || f.type == 'I' || f.type == 'Y' ||
                               f.type == 'T' || (f.type == 'B' && header_.visualFoxPro()) ||
                               f.type == 'Q' || (pointsIntoMemo(f, header_) && f.length == 4) ||
                               (f.foxFlags & kFoxBinary);
    std::fill(out.begin(), out.end(), binaryStorage ? std::uint8_t{0} : std::uint8_t{' '});
}

void RecordCodec::encode(const Row& row, std::span<std::uint8_t> record,
                         std::vector<PendingMemo>& memos) const {
    // A row must have exactly one value per field; a mismatch is refused before any byte of record
    // changes.
    if (row.size() != header_.fields.size())
        throw EngineError(code::InvalidParameter, {{code::ContextTable, tableName_}});
    record[0] = kLiveFlag;
    // The whole null-flags area is cleared first, so only the fields found blank below set their
    // bits.
    if (header_.nullFlags) {
        const auto flags = record.subspan(header_.nullFlags->offset, header_.nullFlags->length);
        std::fill(flags.begin(), flags.end(), std::uint8_t{0});
    }
    for (std::size_t i = 0; i < header_.fields.size(); ++i) {
        const DbfField& f = header_.fields[i];
        const FieldCheck& check = fields_[i].check;
        const Value* value = &row[i];
        const auto out = record.subspan(f.offset, f.length);
        auto blankText = [](const Value& v) {
            const auto* s = std::get_if<std::string>(&v);
            const auto* b = std::get_if<Bytes>(&v);
            return isBlank(v) || (s && s->empty()) || (b && b->empty());
        };
        // A blank value, empty string or empty Bytes takes the field's default when one is set;
        // required applies only if the value is still blank.
        if (blankText(*value) && !isBlank(check.defaultValue)) value = &check.defaultValue;
        if (blankText(*value)) {
            if (check.required) fieldError(code::RequiredFieldMissing, i);
            blank(i, out);
            setNullBit(record, header_, f.nullBit, true);
            continue;
        }
        // Minimum and maximum are compared only with values of the same kind; a value of another
        // kind skips the check and is left to encodeField.
        if (!isBlank(check.minimum) && check.minimum.index() == value->index() &&
            *value < check.minimum)
            fieldError(code::BelowMinimum, i);
        if (!isBlank(check.maximum) && check.maximum.index() == value->index() &&
            *value > check.maximum)
            fieldError(code::AboveMaximum, i);
        // Memo data is checked and queued now and the field left blank; the caller writes the
        // queued data and then calls placeMemo with its block.
        if (pointsIntoMemo(f, header_)) {
            PendingMemo memo{i, {}, kinds_[i] == FieldKind::Memo};
            if (!textOf(i, *value, memo.data)) fieldError(code::InvalidParameter, i);
            // The length is checked here, so an oversized memo fails the whole row before anything
            // reaches the memo file.
            if (memo.data.size() > kMaxMemoLength) fieldError(code::ValueTooLong, i);
            blank(i, out);
            memos.push_back(std::move(memo));
            continue;
        }
        encodeField(i, *value, out);
    }
}

// Encodes into a fresh buffer of the field's length, for values kept in a header rather than in a
// record.
Bytes RecordCodec::encodeStored(std::size_t field, const Value& value) const {
    Bytes out(header_.fields[field].length);
    encodeField(field, value, out);
    return out;
}

void RecordCodec::encodeField(std::size_t i, const Value& value,
                              std::span<std::uint8_t> out) const {
    const DbfField& f = header_.fields[i];
    // dBASE 7 binary fields use the Paradox encoder, and any failure there is reported as
    // InvalidParameter naming the field.
    if (level7Binary(f, header_)) {
        const auto result = paradox::encodeField(paradoxKind(f.type), 0, value, out, codePage_);
        if (result != paradox::EncodeResult::Ok) fieldError(code::InvalidParameter, i);
        return;
    }
    // The field is blanked first, so whatever the cases below leave unwritten is padding.
    blank(i, out);
    const auto* whole = std::get_if<std::int64_t>(&value);
    const auto* real = std::get_if<double>(&value);
    switch (f.type) {
        case 'C':
        case 'V':
        case 'Q': {
            Bytes text;
            // A value that is neither a string nor Bytes is written as the text plainText gives
            // for it.
            if (!textOf(i, value, text)) {
                const std::string plain = plainText(value);
                if (!text_.encode(plain, text)) fieldError(code::InvalidParameter, i);
            }
            // Text longer than the field is cut to it, as for Paradox alpha fields.
            if (text.size() > out.size()) {
                // Raw-byte fields refuse to lose bytes; only text fields are cut.
                if (kinds_[i] == FieldKind::Bytes) fieldError(code::ValueTooLong, i);
                text.resize(out.size());
            }
            std::copy(text.begin(), text.end(), out.begin());
            // Only V and Q fields, and only when the value is shorter, spend the last byte on the
            // length; C fields are only padded.
            if (f.type != 'C' && text.size() < out.size()) {
                // Shorter variable-length values say their length in the last byte.
                out[out.size() - 1] = static_cast<std::uint8_t>(text.size());
            }
            return;
        }
        case 'N':
        case 'F': {
            char buf[1024];  // the widest double with 255 decimals fits
            int n = 0;
            // Whole numbers with no decimals print as integers; all others print with exactly
            // f.decimals places. The text is right-aligned: 3.14159 in N(8,2) becomes four spaces
            // then 3.14.
            if (whole && f.decimals == 0)
                n = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(*whole));
            else if (whole || real)
                n = std::snprintf(buf, sizeof buf, "%.*f", f.decimals,
                                  whole ? static_cast<double>(*whole) : *real);
            else
                fieldError(code::InvalidParameter, i);
            if (real && !std::isfinite(*real)) fieldError(code::InvalidParameter, i);
            // Text wider than the field is refused rather than cut, since a cut number would
            // change its value.
            if (n < 0 || static_cast<std::size_t>(n) > out.size())
                fieldError(code::ValueTooLong, i);
            std::copy_n(buf, n, out.end() - n);
            return;
        }
        case 'D': {
            const auto* date = std::get_if<Date>(&value);
            if (!date) fieldError(code::InvalidParameter, i);
            int y = 0;
            unsigned m = 0, d = 0;
            civilFromDays(date->days, y, m, d);
            // Years outside 1..9999 are refused, so the format always gives exactly eight
            // characters: 2024-03-05 is written as 20240305.
            if (y < 1 || y > 9999) fieldError(code::InvalidParameter, i);
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d%02u%02u", y, m, d);
            std::copy_n(buf, 8, out.begin());
            return;
        }
        case 'L': {
            const auto* b = std::get_if<bool>(&value);
            if (!b) fieldError(code::InvalidParameter, i);
            out[0] = *b ? 'T' : 'F';
            return;
        }
        case 'I': {
            if (!whole || *whole < std::numeric_limits<std::int32_t>::min() ||
                *whole > std::numeric_limits<std::int32_t>::max())
                fieldError(code::InvalidParameter, i);
            putU32(out, 0, static_cast<std::uint32_t>(*whole));
            return;
        }
        case 'Y': {
            const double v = whole ? static_cast<double>(*whole) : real ? *real : NAN;
            // Values are scaled by 10000 into an int64, and the 9.2e14 bound keeps the scaled
            // value within int64. Example: 1.2345 is stored as 12345.
            if (!std::isfinite(v) || std::fabs(v) > 9.2e14) fieldError(code::InvalidParameter, i);
            putS64(out, std::llround(v * 10000.0));
            return;
        }
        case 'B': {
            // The double's bit pattern is stored as it is, the form getDouble reads back.
            const double v = whole ? static_cast<double>(*whole) : real ? *real : NAN;
            if (!std::isfinite(v)) fieldError(code::InvalidParameter, i);
            std::uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            putS64(out, static_cast<std::int64_t>(bits));
            return;
        }
        case 'T': {
            const auto* ts = std::get_if<Timestamp>(&value);
            // Timestamps before day one are refused, so the Julian day below is at least 1721426.
            if (!ts || !isPossible(*ts) || ts->ms < kMsPerDay)
                fieldError(code::InvalidParameter, i);
            // Splits into whole days and the remainder: 129600000 ms is day 1 and 43200000 ms,
            // stored as Julian day 1721426 and 43200000.
            const double day = std::floor(ts->ms / kMsPerDay);
            if (day - 1 + kJulianDayOfDayOne < 0) fieldError(code::InvalidParameter, i);
            putU32(out, 0, static_cast<std::uint32_t>(day - 1 + kJulianDayOfDayOne));
            putU32(out, 4, static_cast<std::uint32_t>(ts->ms - day * kMsPerDay));
            return;
        }
        default:
            // Types with no encoding here, such as a memo field passed to encodeStored, are
            // refused.
            fieldError(code::UnsupportedFieldType, i);
    }
}

// Writes a memo's block number into the field encode blanked: binary for a 4-byte field, otherwise
// decimal right-aligned in spaces, so block 27 in a 10-byte field is eight spaces then 27.
void RecordCodec::placeMemo(std::span<std::uint8_t> record, std::size_t field,
                            std::uint32_t block) const {
    const DbfField& f = header_.fields[field];
    const auto out = record.subspan(f.offset, f.length);
    if (f.length == 4) {
        putU32(out, 0, block);
        return;
    }
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "%u", block);
    std::fill(out.begin(), out.end(), std::uint8_t{' '});
    if (n > 0 && static_cast<std::size_t>(n) <= out.size()) std::copy_n(buf, n, out.end() - n);
}

}  // namespace errlog::engine::dbase

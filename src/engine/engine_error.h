#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace errlog::engine {

// Engine error codes: the high byte is the class of the error, the low byte the case.
// Three codes are fixed by what callers test for (library missing, rights, read-only);
// the rest are this engine's own.
namespace code {
// not found
inline constexpr std::uint16_t TableNotFound = 0x2101;
inline constexpr std::uint16_t FileNotFound = 0x2102;
inline constexpr std::uint16_t PathNotFound = 0x2103;
inline constexpr std::uint16_t RecordNotFound = 0x2104;
inline constexpr std::uint16_t FieldNotFound = 0x2105;
inline constexpr std::uint16_t DriverLibraryNotFound = 0x2108;
// damaged files
inline constexpr std::uint16_t CorruptHeader = 0x2201;
inline constexpr std::uint16_t CorruptDataBlock = 0x2202;
inline constexpr std::uint16_t CorruptBlobFile = 0x2203;
inline constexpr std::uint16_t CorruptIndex = 0x2204;
inline constexpr std::uint16_t CorruptValidityFile = 0x2205;
inline constexpr std::uint16_t NotATable = 0x2206;
// a date, time or timestamp field holds no possible one
inline constexpr std::uint16_t CorruptDateTime = 0x2207;
// operating-system input and output
inline constexpr std::uint16_t ReadFailed = 0x2301;
inline constexpr std::uint16_t WriteFailed = 0x2302;
inline constexpr std::uint16_t OpenFailed = 0x2303;
inline constexpr std::uint16_t DiskFull = 0x2304;
// limits of a format
inline constexpr std::uint16_t TableFull = 0x2507;
// integrity checks
inline constexpr std::uint16_t KeyViolation = 0x2701;
inline constexpr std::uint16_t BelowMinimum = 0x2702;
inline constexpr std::uint16_t AboveMaximum = 0x2703;
inline constexpr std::uint16_t RequiredFieldMissing = 0x2704;
inline constexpr std::uint16_t NotInCodePage = 0x2705;
inline constexpr std::uint16_t ValueTooLong = 0x2706;
// locks
inline constexpr std::uint16_t RecordLocked = 0x2801;
inline constexpr std::uint16_t TableInUse = 0x2802;
// the row is no longer the one its reader was shown
inline constexpr std::uint16_t RecordChanged = 0x2803;
// security
inline constexpr std::uint16_t InsufficientRights = 0x2902;
// invalid requests
inline constexpr std::uint16_t InvalidParameter = 0x2A01;
inline constexpr std::uint16_t TableReadOnly = 0x2A0B;
// capabilities
inline constexpr std::uint16_t DriverNotAvailable = 0x3E01;
inline constexpr std::uint16_t UnsupportedVersion = 0x3E02;
inline constexpr std::uint16_t UnsupportedFieldType = 0x3E03;
// what the table's format cannot do, such as deleting a line of a text table
inline constexpr std::uint16_t NotSupported = 0x3E04;
// context entries: a file, a table, a field named by the entry's text; an entry of code
// Reason says in its text alone what is wrong
inline constexpr std::uint16_t Reason = 0;
inline constexpr std::uint16_t ContextFile = 0x3F01;
inline constexpr std::uint16_t ContextTable = 0x3F02;
inline constexpr std::uint16_t ContextField = 0x3F03;
}  // namespace code

// One line of an engine report: a code and the text that places it, such as a file name.
struct ErrorEntry {
    std::uint16_t code = 0;
    std::string context;
};

// The engine's one failure type. what() is the message a user sees: the text for the
// code, then each entry's code text and context, one text per line, each distinct text once.
// Contexts come from files that may be damaged: their control characters are escaped.
class EngineError : public std::runtime_error {
public:
    explicit EngineError(std::uint16_t code, std::vector<ErrorEntry> entries = {});

    std::uint16_t code() const { return code_; }
    std::uint8_t category() const { return static_cast<std::uint8_t>(code_ >> 8); }
    const std::vector<ErrorEntry>& entries() const { return entries_; }

private:
    std::uint16_t code_;
    std::vector<ErrorEntry> entries_;
};

// The engine's text for a code, empty when it has none.
std::string errorText(std::uint16_t code);

std::string composeErrorMessage(std::uint16_t code, const std::vector<ErrorEntry>& entries);

// Shorthands for the common shapes of report.
[[noreturn]] void throwFileError(std::uint16_t code, const std::string& file);
[[noreturn]] void throwFieldError(std::uint16_t code, const std::string& field,
                                  const std::string& table);

inline constexpr std::uint8_t NotFoundCategory = 0x21;

}  // namespace errlog::engine

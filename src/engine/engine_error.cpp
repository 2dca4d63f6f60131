#include "engine/engine_error.h"

#include <algorithm>
#include <cstdio>

#include "engine/printable_text.h"

namespace errlog::engine {

namespace {
struct CodeText {
    std::uint16_t code;
    const char* text;
};

constexpr CodeText kTexts[] = {
    {code::TableNotFound, "Table does not exist."},
    {code::FileNotFound, "Could not find file."},
    {code::PathNotFound, "Directory does not exist."},
    {code::RecordNotFound, "Record or key not found."},
    {code::FieldNotFound, "Field not found in table."},
    {code::DriverLibraryNotFound, "Cannot find the table engine's driver library."},
    {code::CorruptHeader, "Corrupt table header."},
    {code::CorruptDataBlock, "Corrupt data block in table."},
    {code::CorruptBlobFile, "Corrupt memo/BLOB file."},
    {code::CorruptIndex, "Corrupt primary index."},
    {code::CorruptValidityFile, "Corrupt validity check file."},
    {code::NotATable, "File is not a table of this type."},
    {code::CorruptDateTime, "Corrupt date or time value."},
    {code::ReadFailed, "Read failure."},
    {code::WriteFailed, "Write failure."},
    {code::OpenFailed, "Cannot open file."},
    {code::DiskFull, "Disk is full."},
    {code::TableFull, "Table is full."},
    {code::KeyViolation, "Key violation."},
    {code::BelowMinimum, "Minimum validity check failed."},
    {code::AboveMaximum, "Maximum validity check failed."},
    {code::RequiredFieldMissing, "Field value required."},
    {code::NotInCodePage, "Text contains characters the table's code page cannot hold."},
    {code::ValueTooLong, "Value is too long for the field."},
    {code::RecordLocked, "Record locked by another user."},
    {code::TableInUse, "Table is in use by another program."},
    {code::RecordChanged, "Record was changed or deleted by another user."},
    {code::InsufficientRights, "Insufficient table rights for this operation."},
    {code::InvalidParameter, "Invalid parameter."},
    {code::TableReadOnly, "Table is read only."},
    {code::DriverNotAvailable, "Driver type is not available."},
    {code::UnsupportedVersion, "Table version is not supported."},
    {code::UnsupportedFieldType, "Field type is not supported."},
    {code::NotSupported, "Capability not supported."},
    {code::ContextFile, "File:"},
    {code::ContextTable, "Table:"},
    {code::ContextField, "Field:"},
};
}  // namespace

std::string errorText(std::uint16_t c) {
    for (const auto& t : kTexts)
        if (t.code == c) return t.text;
    return {};
}

std::string composeErrorMessage(std::uint16_t c, const std::vector<ErrorEntry>& entries) {
    std::vector<std::string> lines;
    auto add = [&lines](std::string text) {
        if (!text.empty() && std::find(lines.begin(), lines.end(), text) == lines.end())
            lines.push_back(std::move(text));
    };
    add(errorText(c));
    for (const auto& e : entries) {
        std::string text = errorText(e.code);
        if (!e.context.empty()) {
            const std::string context = printableText(e.context);
            text += text.empty() ? context : " " + context;
        }
        add(std::move(text));
    }
    if (lines.empty()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "BDE error $%.4X", c);
        return buf;
    }
    std::string message;
    for (const auto& line : lines) {
        if (!message.empty()) message += '\n';
        message += line;
    }
    return message;
}

EngineError::EngineError(std::uint16_t c, std::vector<ErrorEntry> entries)
    : std::runtime_error(composeErrorMessage(c, entries)), code_(c), entries_(std::move(entries)) {}

void throwFileError(std::uint16_t c, const std::string& file) {
    throw EngineError(c, {{code::ContextFile, file}});
}

void throwFieldError(std::uint16_t c, const std::string& field, const std::string& table) {
    throw EngineError(c, {{code::ContextField, field}, {code::ContextTable, table}});
}

}  // namespace errlog::engine

#include "engine/dbase/write_refusal.h"

#include "engine/dbase/record_codec.h"

namespace errlog::engine::dbase {

namespace {

WriteRefusal notWritable(const std::filesystem::path& file) {
    return {file, "the file " + file.filename().string() + " is read-only for this user"};
}

bool writtenVersion(std::uint8_t version) {
    switch (version) {
        case 0x03:
        case 0x83:
        case 0x8B:
        case 0x04:
        case 0x8C:
        case 0xF5:
        case 0x30:
        case 0x31:
        case 0x32:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::optional<WriteRefusal> writeRefusal(FileSystem& fs, const TableFiles& files,
                                         const DbfHeader& header,
                                         const std::filesystem::path& index,
                                         std::uint32_t completeRecords) {
    const auto& data = files.data;
    if (!fs.writable(data)) return notWritable(data);
    if (header.encrypted) return WriteRefusal{data, "the table is encrypted"};
    if (!writtenVersion(header.version))
        return WriteRefusal{data,
                            "errlog does not write tables of the kind " + header.versionName()};
    if (!files.memo.empty() && !fs.writable(files.memo)) return notWritable(files.memo);
    // A change that left the index stale would break every program that uses it.
    if (!index.empty())
        return WriteRefusal{
            index, "the index " + index.filename().string() + " is not kept up to date by errlog"};
    if (header.flagsIndex())
        return WriteRefusal{data,
                            "the header names a production index, which errlog does not "
                            "keep up to date"};
    for (const auto& f : header.fields) {
        const FieldKind kind = fieldKindOf(f, header);
        if (kind == FieldKind::AutoIncrement)
            return WriteRefusal{
                data, "errlog does not keep the counter of the autoincrement field " + f.name};
        if (kind == FieldKind::Bytes && f.type != 'C' && f.type != 'V' && f.type != 'Q')
            return WriteRefusal{data, "the field " + f.name + " has a type errlog does not write"};
    }
    if (completeRecords < header.recordCount)
        return WriteRefusal{data, "the file holds fewer records than its header counts"};
    return std::nullopt;
}

}  // namespace errlog::engine::dbase

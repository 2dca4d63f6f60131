#include "engine/text/text_table.h"

#include <algorithm>

#include "engine/engine_error.h"
#include "engine/rollback_journal.h"

namespace errlog::engine::text {

namespace {

std::span<const std::uint8_t> asBytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::filesystem::path TextTable::journalFor(const std::filesystem::path& dataFile) {
    // Beside NAME.TXT, apart from the journal of a Paradox NAME.DB in the same folder.
    return dataFile.string() + ".jnl";
}

std::unique_ptr<Table> TextTable::open(const OpenRequest& request, TextSchema schema) {
    FileSystem& fs = request.fileSystem ? *request.fileSystem : osFileSystem();
    const auto& path = request.dataFile;
    if (!fs.exists(path)) throwFileError(code::TableNotFound, path.string());
    const bool writable = fs.writable(path);
    const bool readOnly = request.mode == OpenMode::ReadOnly;
    if (!readOnly && !writable)
        throw EngineError(code::TableReadOnly, {{code::Reason, "the file cannot be written"},
                                                {code::ContextFile, path.string()}});
    const auto unknown =
        std::find_if(schema.fields.begin(), schema.fields.end(),
                     [](const TextField& f) { return f.type == TextType::Unknown; });
    std::string reason;
    if (unknown != schema.fields.end())
        reason = "field " + unknown->name + " has type " + unknown->typeName +
                 ", which errlog does not write";
    if (!readOnly && !reason.empty())
        throw EngineError(code::TableReadOnly,
                          {{code::Reason, reason}, {code::ContextFile, path.string()}});

    // Exclusive even for reading, as the engine's text tables are; a file nobody may write
    // can only be shared.
    auto file = fs.open(path, writable ? FileAccess::ReadWrite : FileAccess::Read);
    if (!file->tryLock(0, 0, writable))
        throw EngineError(code::TableInUse, {{code::ContextTable, path.string()}});
    if (writable) RollbackJournal::recover(fs, journalFor(path));

    auto table =
        std::unique_ptr<TextTable>(new TextTable(fs, std::move(file), std::move(schema), readOnly));
    if (!writable) table->info_.readOnlyReason = "the file cannot be written";
    if (!reason.empty()) table->info_.readOnlyReason = reason;
    return table;
}

TextTable::TextTable(FileSystem& fs, std::unique_ptr<File> file, TextSchema schema, bool readOnly)
    : fs_(fs),
      file_(std::move(file)),
      schema_(std::move(schema)),
      codePage_(schema_.codePage),
      lines_(*file_),
      reader_(schema_, codePage_, file_->path().string()),
      writer_(schema_, codePage_, file_->path().string()) {
    info_.driverType = "ASCIIDRV";
    info_.dataFile = file_->path();
    info_.sortOrder = schema_.charset;
    info_.readOnly = readOnly;
    auto& s = info_.structure;
    s.codePage = codePage_.number();
    s.blockSizeKiB = 0;
    s.level = 0;
    for (const auto& f : schema_.fields) {
        FieldDef def;
        def.name = codePage_.toUtf8(f.name);
        def.kind = fieldKindOf(f.type);
        def.size = def.kind == FieldKind::Alpha ? f.width : 0;
        s.fields.push_back(std::move(def));
    }
}

LineSpan TextTable::place(std::uint32_t index) {
    const auto line = lines_.line(index);
    if (!line)
        throw EngineError(code::RecordNotFound, {{code::ContextTable, info_.dataFile.string()}});
    return *line;
}

Row TextTable::row(std::uint32_t index) {
    Row row;
    readRow(index, row);
    return row;
}

void TextTable::readRow(std::uint32_t index, Row& into) {
    reader_.read(lines_.text(place(index)), std::uint64_t{index} + 1, into);
}

void TextTable::refuseWriting() const {
    if (info_.readOnly) throwFileError(code::TableReadOnly, info_.dataFile.string());
}

void TextTable::refuse(const std::string& why) const {
    throw EngineError(code::NotSupported,
                      {{code::Reason, why}, {code::ContextTable, info_.dataFile.string()}});
}

void TextTable::writeDurably(std::uint64_t offset, const std::string& bytes, bool cut) {
    const auto journalPath = journalFor(info_.dataFile);
    try {
        RollbackJournal journal(fs_, journalPath);
        const std::uint64_t size = file_->size();
        journal.preserve(*file_, offset,
                         std::max<std::uint64_t>(size, offset + bytes.size()) - offset);
        journal.flush();
        file_->write(offset, asBytes(bytes));
        if (cut && size > offset + bytes.size()) file_->truncate(offset + bytes.size());
        file_->sync();
        journal.commit();
    } catch (...) {
        RollbackJournal::recover(fs_, journalPath);
        throw;
    }
}

void TextTable::appendRows(std::span<const Row> rows) {
    refuseWriting();
    if (rows.empty()) return;
    // Every line is made before a byte is written, so a refused value leaves the file alone.
    std::string bytes;
    const bool terminate = !lines_.endsWithLineEnd();
    if (terminate) bytes += "\r\n";
    for (const auto& row : rows) {
        bytes += writer_.line(row);
        bytes += "\r\n";
    }
    const std::uint64_t at = lines_.textEnd();  // over a closing Ctrl+Z, if any
    try {
        writeDurably(at, bytes, true);
    } catch (...) {
        lines_.appended(0, at);
        throw;
    }
    lines_.appended(static_cast<std::uint32_t>(rows.size()), at + (terminate ? 2 : 0));
}

std::uint32_t TextTable::insertRow(std::uint32_t, const Row& row) {
    append(row);
    return rowCount() - 1;
}

RowPlace TextTable::insertRowAt(RowPlace, const Row& row) {
    append(row);
    return lastPlace().value_or(0);
}

Row TextTable::lockRow(std::uint32_t index) {
    return lockRowAt(place(index).start);
}

Row TextTable::lockRowAt(RowPlace place) {
    refuseWriting();
    if (schema_.fileType == TextFileType::Varying)
        refuse("Rows of a VARYING text table cannot be changed or deleted, only added.");
    return rowAt(place);
}

std::uint32_t TextTable::updateRow(std::uint32_t index, const Row& row) {
    updateRowAt(place(index).start, row);
    return index;
}

RowPlace TextTable::updateRowAt(RowPlace at, const Row& row) {
    lockRowAt(at);
    const LineSpan line = lineAt(at);
    const std::string old(lines_.text(line));
    std::string fresh = writer_.line(row);
    if (fresh.size() > old.size()) {
        // A line written shorter than the record ends in blanks that were left off; the
        // change may fill them only where the line has room.
        const auto past = fresh.find_first_not_of(' ', old.size());
        if (past != std::string::npos) {
            const auto field =
                std::find_if(schema_.fields.begin(), schema_.fields.end(), [&](const TextField& f) {
                    return static_cast<std::size_t>(f.offset + f.width) > past;
                });
            throwFieldError(code::ValueTooLong, field->name, info_.dataFile.string());
        }
        fresh.resize(old.size());
    }
    fresh += old.substr(fresh.size());  // what the line holds past the record stays
    writeDurably(line.start, fresh, false);
    lines_.rewritten();
    return at;
}

void TextTable::refuseDeleting() const {
    refuseWriting();
    refuse("Rows of a text table cannot be deleted.");
}

void TextTable::deleteRow(std::uint32_t) {
    refuseDeleting();
}

void TextTable::deleteRowAt(RowPlace) {
    refuseDeleting();
}

LineSpan TextTable::lineAt(RowPlace place) {
    const auto line = lines_.lineAt(place);
    if (!line)
        throw EngineError(code::RecordNotFound, {{code::ContextTable, info_.dataFile.string()}});
    return *line;
}

std::optional<RowPlace> TextTable::firstPlace() {
    return lines_.lineAt(0) ? std::optional<RowPlace>(0) : std::nullopt;
}

std::optional<RowPlace> TextTable::lastPlace() {
    const auto line = lines_.lineBefore(lines_.textEnd());
    return line ? std::optional<RowPlace>(line->start) : std::nullopt;
}

std::optional<RowPlace> TextTable::placeAfter(RowPlace place) {
    const auto line = lines_.lineAt(place);
    return line && line->next < lines_.textEnd() ? std::optional<RowPlace>(line->next)
                                                 : std::nullopt;
}

std::optional<RowPlace> TextTable::placeBefore(RowPlace place) {
    const auto line = lines_.lineBefore(place);
    return line ? std::optional<RowPlace>(line->start) : std::nullopt;
}

std::optional<RowPlace> TextTable::nearestPlace(RowPlace place) {
    // Lines keep their places: nobody else writes the file while it is open.
    return place < lines_.textEnd() ? std::optional<RowPlace>(place) : lastPlace();
}

Row TextTable::rowAt(RowPlace place) {
    const std::string text(lines_.text(lineAt(place)));
    Row row;
    try {
        reader_.read(text, 0, row);
    } catch (const EngineError&) {
        // The line's number only for the message: counting the lines above it is a scan.
        reader_.read(text, lines_.numberOf(place), row);
        throw;
    }
    return row;
}

}  // namespace errlog::engine::text

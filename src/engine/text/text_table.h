#pragma once

#include <filesystem>
#include <memory>

#include "engine/codepage.h"
#include "engine/driver.h"
#include "engine/text/line_index.h"
#include "engine/text/row_reader.h"
#include "engine/text/row_writer.h"
#include "engine/text/text_schema.h"

namespace errlog::engine::text {

// An open text table. It is held for this opener alone (an exclusive lock on the .TXT) for
// as long as it is open. Rows are lines: read when asked, added at the end, changed in place
// in FIXED tables only, never deleted.
class TextTable final : public Table {
public:
    // Takes the lock (TableInUse when another holds it), rolls back an append that a crash
    // cut short, and reads nothing of the rows.
    static std::unique_ptr<Table> open(const OpenRequest& request, TextSchema schema);

    const TableInfo& info() const override { return info_; }
    // Rows are walked by the offset of their line: the last one is found from the end of the
    // file, and finding a row by its index, or counting them, takes a scan of the lines.
    bool numbersRows() const override { return false; }
    std::uint32_t rowCount() override { return lines_.count(); }
    Row row(std::uint32_t index) override;
    void readRow(std::uint32_t index, Row& into) override;
    void appendRows(std::span<const Row> rows) override;
    Row lockRow(std::uint32_t index) override;
    void unlockRow(std::uint32_t) override {}
    std::uint32_t updateRow(std::uint32_t index, const Row& row) override;
    // Rows of a text table are always added at the end, whatever the index.
    std::uint32_t insertRow(std::uint32_t index, const Row& row) override;
    void deleteRow(std::uint32_t index) override;

    std::optional<RowPlace> firstPlace() override;
    std::optional<RowPlace> lastPlace() override;
    std::optional<RowPlace> placeAfter(RowPlace place) override;
    std::optional<RowPlace> placeBefore(RowPlace place) override;
    std::optional<RowPlace> nearestPlace(RowPlace place) override;
    Row rowAt(RowPlace place) override;
    Row lockRowAt(RowPlace place) override;
    void unlockRowAt(RowPlace) override {}
    RowPlace updateRowAt(RowPlace place, const Row& row) override;
    // At the end, wherever it was asked for.
    RowPlace insertRowAt(RowPlace place, const Row& row) override;
    void deleteRowAt(RowPlace place) override;

    // The journal that makes an append or a change all-or-nothing.
    static std::filesystem::path journalFor(const std::filesystem::path& dataFile);

private:
    TextTable(FileSystem& fs, std::unique_ptr<File> file, TextSchema schema, bool readOnly);

    LineSpan place(std::uint32_t index);
    // The line that starts at place; throws RecordNotFound.
    LineSpan lineAt(RowPlace place);
    [[noreturn]] void refuseDeleting() const;
    void refuseWriting() const;
    [[noreturn]] void refuse(const std::string& why) const;
    // Writes bytes at offset under the journal, cutting the file there when it would leave
    // bytes after them; rolls back when anything fails.
    void writeDurably(std::uint64_t offset, const std::string& bytes, bool cut);

    FileSystem& fs_;
    std::unique_ptr<File> file_;
    TextSchema schema_;
    CodePage codePage_;
    LineIndex lines_;
    RowReader reader_;
    RowWriter writer_;
    TableInfo info_;
};

}  // namespace errlog::engine::text

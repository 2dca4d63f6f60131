/*
 * Checks a dBASE table's files for damage and rebuilds a new table from what can still be read.
 * DbaseSurvey opens the data file for reading the way a table open does, reading the header, code
 * page, field definitions, stored checks and memo file, and works out how many whole records the
 * file holds. checkFile compares the header with the file, walk decodes every record and hands the
 * good rows on, and noteLostRecords lists the records the file no longer holds. check runs
 * checkFile and walk and returns the problems; rebuild first takes a source from rebuildSource,
 * creates an empty table of the same fields, appends the walked rows to it in batches and removes
 * the new files if anything throws.
 */
#include "engine/dbase/table_checker.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>

#include "engine/dbase/change_lock.h"
#include "engine/dbase/dbase_table.h"
#include "engine/dbase/table_creator.h"
#include "engine/engine_error.h"
#include "engine/rebuild_files.h"

namespace errlog::engine::dbase {

namespace {

// The number of rows gathered before each append to the new table.
constexpr std::size_t kBatchRows = 1000;
// About one MiB of records is read at a time in walk.
constexpr std::size_t kWindowBytes = 1 << 20;

std::string n(std::uint64_t v) {
    return std::to_string(v);
}

// Records are numbered from 1 in notes, so index 0 is record 1.
std::string recordPlace(std::uint64_t record) {
    return "record " + n(record + 1);
}

// A table's files read the way an open reads them, every record of the file walked, and
// what is wrong with them noted on the way. Nothing here writes.
class DbaseSurvey {
public:
    DbaseSurvey(FileSystem& fs, const CheckRequest& request) : fs_(fs) {
        // A missing data file throws TableNotFound; problems with the memo file are noted instead
        // of thrown.
        if (!fs.exists(request.dataFile))
            throwFileError(code::TableNotFound, request.dataFile.string());
        file_ = fs.open(request.dataFile, FileAccess::Read);
        header_ = readDbfHeader(*file_);
        codePage_.emplace(codePageOf(header_, request.codePage));
        files_ = tableFiles(request.dataFile, memoFormatOf(header_));
        fields_ = fieldsOf(header_, *codePage_);
        codec_ = std::make_unique<RecordCodec>(header_, fields_, *codePage_, files_.data.string());
        // The codec holds fields_ by reference, so the stored checks loaded here are the ones it
        // sees.
        loadStoredChecks(header_, *codec_, fields_);
        if (!files_.memo.empty()) {
            if (!fs.exists(files_.memo)) {
                note(files_.memo, "", "the memo file is missing");
            } else {
                // A memo file whose header cannot be read leaves memo_ null, and walk then notes
                // each memo as unreadable.
                try {
                    memo_ = std::make_unique<MemoFile>(fs.open(files_.memo, FileAccess::Read),
                                                       memoFormatOf(header_));
                } catch (const EngineError&) {
                    note(files_.memo, "header", "the header block is damaged");
                }
            }
        }
        // The record count comes from the file's size, not from the header: a 1000-byte file with
        // a 98-byte header and 50-byte records holds 18 records and a 2-byte tail.
        const std::uint64_t size = file_->size();
        const std::uint64_t body = size > header_.headerSize ? size - header_.headerSize : 0;
        records_ = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(body / header_.recordSize, 0xFFFFFFFFu));
        tail_ = body - std::uint64_t{records_} * header_.recordSize;
    }

    const DbfHeader& header() const { return header_; }
    const TableFiles& files() const { return files_; }
    const std::vector<FieldDef>& fields() const { return fields_; }
    int codePage() const { return codePage_->number(); }
    std::vector<TableProblem>& problems() { return problems_; }
    std::uint64_t memosRead() const { return memosRead_; }

    void note(const std::filesystem::path& file, std::string place, std::string what) {
        problems_.push_back({file.filename().string(), std::move(place), std::move(what)});
    }

    // The header against itself and the file's size, the end marker, a leftover journal.
    void checkFile() {
        // Byte 0 is the deletion flag, so fields fill at least one byte. Example: fields at offset
        // 1 for 10 bytes and at 11 for 8 bytes fill 19, which must equal recordSize.
        std::uint32_t filled = 1;
        for (const auto& f : header_.fields) filled = std::max(filled, f.offset + f.length);
        if (header_.nullFlags)
            filled = std::max(filled, header_.nullFlags->offset + header_.nullFlags->length);
        if (filled != header_.recordSize)
            note(files_.data, "header",
                 "it gives records of " + n(header_.recordSize) + " bytes, its fields fill " +
                     n(filled));
        if (header_.recordCount != records_)
            note(files_.data, "header",
                 "it counts " + n(header_.recordCount) + " records, the file holds " + n(records_));
        // A sound file ends with exactly one 0x1A after the last whole record, so tail_ is 1
        // there.
        const std::uint64_t end = header_.recordOffset(records_);
        if (tail_ == 0) {
            note(files_.data, "offset " + hexText(end),
                 "the end marker (0x1A) after the last record is missing");
        } else if (tail_ > 1 || byteAt(end) != kEndOfFile) {
            note(files_.data, "offset " + hexText(end),
                 "the file ends " + n(tail_) + " bytes into " + recordPlace(records_) +
                     ": it was cut short");
        }
        if (fs_.exists(files_.journal))
            note(files_.journal, "",
                 "a change that was cut short left its rollback journal; the next open of the "
                 "table that may write it rolls the change back");
    }

    // Hands every live record that decodes to take, in file order; what cannot be read is
    // noted. A memo that cannot be read in full is left blank.
    void walk(const std::function<void(std::uint32_t record, const Row& row)>& take) {
        const std::size_t size = header_.recordSize;
        // The window holds whole records only, and at least one: records of 300 bytes give 3495
        // per read.
        Bytes window(std::max<std::size_t>(1, kWindowBytes / size) * size);
        Row row;
        std::string place;
        // Memo notes name the record being decoded through place, which the loop sets before each
        // decode.
        const auto readMemo = [&](std::uint32_t block) -> std::span<const std::uint8_t> {
            const std::string where = place + ", memo at block " + n(block);
            if (!memo_) {
                note(files_.memo, where, "the memo file cannot be read");
                return {};
            }
            try {
                // The span from read lives until the next read, long enough for decode to copy it
                // into the row.
                const auto data = memo_->read(block);
                ++memosRead_;
                return data;
            } catch (const EngineError&) {
                note(files_.memo, where,
                     "the memo lies past the end of the file or its length "
                     "is damaged");
                return {};
            }
        };
        for (std::uint32_t first = 0; first < records_;) {
            const auto count = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(window.size() / size, records_ - first));
            const std::size_t got = file_->read(
                header_.recordOffset(first), std::span<std::uint8_t>(window).first(count * size));
            // A short read ends the walk; the records not read are not noted here.
            if (got < count * size) break;
            for (std::uint32_t i = 0; i < count; ++i) {
                const auto record = std::span<const std::uint8_t>(window).subspan(i * size, size);
                place = recordPlace(first + i);
                // Deleted records are skipped without a note; any flag other than live or deleted
                // is noted and the record skipped.
                if (record[0] == kDeletedFlag) continue;
                if (record[0] != kLiveFlag) {
                    note(files_.data, place,
                         "its deletion flag is " + hexText(record[0]) + ", neither ' ' nor '*'");
                    continue;
                }
                try {
                    codec_->decode(record, readMemo, row);
                } catch (const EngineError& e) {
                    note(files_.data, place, "it cannot be read: " + errorText(e.code()));
                    continue;
                }
                // decode reads numbers, dates and logicals it cannot parse as blank, so the row is
                // checked again against its bytes.
                const auto bad = unreadableField(record, row);
                if (bad < row.size()) {
                    note(files_.data, place + ", field " + fields_[bad].name,
                         "its value cannot be read");
                    continue;
                }
                // take gets row by reference, and row is reused for the next record, so a caller
                // copies whatever it keeps.
                take(first + i, row);
            }
            first += count;
        }
    }

    // The record the file cuts short, and those the header counts after it, lost.
    void noteLostRecords() {
        // Continuing the example: with 18 whole records, a 2-byte tail and a header counting 25,
        // record 19 is cut short and records 20 to 25 are lost.
        const std::uint64_t end = header_.recordOffset(records_);
        std::uint32_t next = records_;
        if (tail_ > 1 || (tail_ == 1 && byteAt(end) != kEndOfFile)) {
            note(files_.data, recordPlace(records_), "the file ends in the middle of the record");
            ++next;
        }
        // The header's count is a total while next is a 0-based index, so a count of next + 1
        // means exactly one record beyond the file.
        if (header_.recordCount == next + 1)
            note(files_.data, recordPlace(next), "the header counts it, the file ends before it");
        if (header_.recordCount > next + 1)
            note(files_.data, "records " + n(next + 1) + " to " + n(header_.recordCount),
                 "the header counts them, the file ends before them");
    }

private:
    // The first field whose value did not decode, or row.size(). The codec reads a number,
    // date or logical it cannot make sense of as blank; here it counts as unreadable unless
    // its bytes are one of the blanks writers leave.
    std::size_t unreadableField(std::span<const std::uint8_t> record, const Row& row) const {
        // Impossible values, such as a date that is no real date, are unreadable whatever their
        // bytes are.
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (isImpossible(row[i])) return i;
            const DbfField& f = header_.fields[i];
            if (!std::holds_alternative<std::monostate>(row[i])) continue;
            std::string_view blanks;
            // For a blank from an N or F field, only spaces and NULs make a writer's blank; D also
            // allows zeros and L a question mark. So a logical holding X, or a number holding
            // letters, is unreadable.
            if (f.type == 'N' || f.type == 'F') blanks = std::string_view(" \0", 2);
            if (f.type == 'D')
                blanks = std::string_view(
                    " \0"
                    "0",
                    3);
            if (f.type == 'L')
                blanks = std::string_view(
                    " \0"
                    "?",
                    3);
            // Other types have no blank to compare against and are accepted.
            if (blanks.empty()) continue;
            const auto bytes = record.subspan(f.offset, f.length);
            if (std::any_of(bytes.begin(), bytes.end(), [&](std::uint8_t b) {
                    return blanks.find(static_cast<char>(b)) == std::string_view::npos;
                }))
                return i;
        }
        return row.size();
    }

    // Reads the single byte after the last whole record for the end-marker checks.
    std::uint8_t byteAt(std::uint64_t offset) {
        std::uint8_t b = 0;
        file_->read(offset, std::span<std::uint8_t>(&b, 1));
        return b;
    }

    FileSystem& fs_;
    std::unique_ptr<File> file_;
    DbfHeader header_;
    std::optional<CodePage> codePage_;
    TableFiles files_;
    std::vector<FieldDef> fields_;
    std::unique_ptr<RecordCodec> codec_;
    std::unique_ptr<MemoFile> memo_;
    std::uint32_t records_ = 0;  // whole records in the file
    std::uint64_t tail_ = 0;     // bytes after them
    std::uint64_t memosRead_ = 0;
    std::vector<TableProblem> problems_;
};

// Appends a batch; when it is refused, row by row, so one bad row costs itself alone.
void flush(Table& table, std::vector<Row>& batch, std::vector<std::string>& places,
           RebuildReport& report, const std::filesystem::path& source) {
    // The whole batch is tried first; if it is refused, each row is tried alone, and only the rows
    // still refused are reported, by their places in the source file.
    try {
        table.appendRows(batch);
        report.rows += batch.size();
    } catch (const EngineError&) {
        for (std::size_t i = 0; i < batch.size(); ++i) {
            try {
                table.append(batch[i]);
                ++report.rows;
            } catch (const EngineError& e) {
                report.notRecovered.push_back(
                    {source.filename().string(), places[i],
                     "the row cannot be written again: " + errorText(e.code())});
            }
        }
    }
    // batch and places are cleared together, since places[i] names batch[i].
    batch.clear();
    places.clear();
}

// Every file that may belong to the table: its memo file of either layout too, since the
// header that names the layout may be the damage.
std::vector<std::filesystem::path> familyOf(const std::filesystem::path& dataFile) {
    // MemoFormat::None gives the data file and the journal; Dbt3 and Fpt give the two memo file
    // names.
    const TableFiles files = tableFiles(dataFile, MemoFormat::None);
    return {files.data, tableFiles(dataFile, MemoFormat::Dbt3).memo,
            tableFiles(dataFile, MemoFormat::Fpt).memo, files.journal};
}

// Deletes the new table's files and ignores errors, since it runs while an exception is already on
// its way out.
void removeTable(const std::filesystem::path& dataFile, MemoFormat format) {
    const TableFiles files = tableFiles(dataFile, format);
    for (const auto& path : {files.data, files.memo, files.journal}) {
        if (path.empty()) continue;
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
}

}  // namespace

// check only reads: a take that does nothing still walks every record, so decoding problems are
// noted.
std::vector<TableProblem> DbaseChecker::check(const CheckRequest& request) {
    FileSystem& fs = request.fileSystem ? *request.fileSystem : osFileSystem();
    DbaseSurvey survey(fs, request);
    survey.checkFile();
    survey.walk([](std::uint32_t, const Row&) {});
    return std::move(survey.problems());
}

RebuildReport DbaseChecker::rebuild(const CheckRequest& request,
                                    const std::filesystem::path& newDataFile) {
    FileSystem& fs = request.fileSystem ? *request.fileSystem : osFileSystem();
    // A change a killed writer left is rolled back first, as the next open would, in a copy.
    std::optional<ScratchFolder> scratch;
    // scratch is declared here so whatever rebuildSource keeps in it lasts as long as the survey
    // that reads from it.
    CheckRequest source = request;
    source.dataFile =
        rebuildSource(fs, request.dataFile, familyOf(request.dataFile),
                      tableFiles(request.dataFile, MemoFormat::None).journal, newDataFile, scratch);
    DbaseSurvey survey(fs, source);
    RebuildReport report;
    TableStructure structure;
    // The new table keeps the source's fields, with their stored checks, and its code page.
    structure.fields = survey.fields();
    structure.codePage = survey.codePage();
    structure.blockSizeKiB = 0;
    structure.level = survey.header().level();
    // Only levels 3, 4 and 7 are written; a source of any other level is rebuilt as dBASE IV and
    // the change is reported.
    if (structure.level != 3 && structure.level != 4 && structure.level != 7) {
        report.differences.push_back("the table is a " + survey.header().versionName() +
                                     " one, which errlog does not write; the new one is of "
                                     "dBASE IV");
        structure.level = 4;
    }
    createDbaseTable(newDataFile, structure, fs);
    try {
        OpenRequest open;
        open.dataFile = newDataFile;
        open.codePage = structure.codePage;
        open.fileSystem = &fs;
        auto table = DbaseTable::open(open);
        std::vector<Row> batch;
        std::vector<std::string> places;
        // Rows are copied into the batch because walk reuses its row, and places stay paired with
        // them for the reports.
        survey.walk([&](std::uint32_t record, const Row& row) {
            batch.push_back(row);
            places.push_back(recordPlace(record));
            if (batch.size() == kBatchRows)
                flush(*table, batch, places, report, survey.files().data);
        });
        // Writes the last, partial batch.
        flush(*table, batch, places, report, survey.files().data);
    } catch (...) {
        // A new table only part written is no rebuild: nothing of it stays.
        removeTable(newDataFile, memoFormatOf(survey.header()));
        throw;
    }
    // Lost records are noted after the walk, so they follow the record problems in the report.
    survey.noteLostRecords();
    report.newDataFile = newDataFile;
    // blobs counts the memos read without error during the walk.
    report.blobs = survey.memosRead();
    report.notRecovered = std::move(survey.problems());
    return report;
}

RebuildReport DbaseChecker::rebuildInPlace(const CheckRequest& request, std::string_view stamp) {
    FileSystem& fs = request.fileSystem ? *request.fileSystem : osFileSystem();
    if (!fs.exists(request.dataFile))
        throwFileError(code::TableNotFound, request.dataFile.string());
    // The open lock, the change lock and every row lock at once: no one has the table.
    auto held = fs.open(request.dataFile, FileAccess::ReadWrite);
    // held stays in scope through rebuildBeside, so the lock taken here covers the whole rebuild.
    if (!held->tryLock(kOpenLockOffset, 0, true))
        throw EngineError(code::TableInUse, {{code::ContextTable, request.dataFile.string()}});
    // rebuild runs inside rebuildBeside on the new data file that rebuildBeside chooses; familyOf
    // names every file the old table may have.
    RebuildReport report = rebuildBeside(
        fs, request.dataFile, stamp, familyOf,
        [&](const std::filesystem::path& newDataFile) { return rebuild(request, newDataFile); });
    // An index file beside the table is not rebuilt, so the report warns that it no longer
    // matches.
    if (const auto index = indexBeside(request.dataFile); !index.empty())
        report.differences.push_back(index.filename().string() +
                                     " beside the table is another program's index, which errlog "
                                     "does not keep: it no longer matches the table");
    return report;
}

}  // namespace errlog::engine::dbase

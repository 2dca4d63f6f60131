#include "engine/text/table_checker.h"

#include <functional>
#include <optional>

#include "engine/codepage.h"
#include "engine/engine_error.h"
#include "engine/rebuild_files.h"
#include "engine/text/line_index.h"
#include "engine/text/row_reader.h"
#include "engine/text/text_driver.h"
#include "engine/text/text_table.h"

namespace errlog::engine::text {

namespace {

constexpr std::size_t kWriteBytes = 1 << 20;

std::string n(std::uint64_t v) {
    return std::to_string(v);
}

std::string contextOf(const EngineError& e, std::uint16_t code) {
    for (const auto& entry : e.entries())
        if (entry.code == code) return entry.context;
    return {};
}

// The schema and every line of a text table, each line held against the schema. Nothing
// here writes.
class TextSurvey {
public:
    TextSurvey(FileSystem& fs, const CheckRequest& request) : fs_(fs) {
        if (!fs.exists(request.dataFile))
            throwFileError(code::TableNotFound, request.dataFile.string());
        schemaFile_ = TextDriver::schemaFileFor(request.dataFile);
        schema_ =
            parseTextSchema(TextDriver::readSchemaFile(fs, schemaFile_), schemaFile_.string());
        file_ = fs.open(request.dataFile, FileAccess::Read);
        codePage_.emplace(schema_.codePage);
    }

    const TextSchema& schema() const { return schema_; }
    std::vector<TableProblem>& problems() { return problems_; }

    void checkJournal() {
        if (fs_.exists(TextTable::journalFor(file_->path())))
            note(TextTable::journalFor(file_->path()), "",
                 "an append that was cut short left its rollback journal; the next open of "
                 "the table that may write it rolls the append back");
    }

    // Hands every line that converts to take, its text without the line end; the others
    // are noted with their line number.
    void walk(const std::function<void(std::string_view line)>& take) {
        LineIndex lines(*file_);
        const RowReader reader(schema_, *codePage_, file_->path().string());
        const bool fixed = schema_.fileType == TextFileType::Fixed;
        const auto length = static_cast<std::size_t>(schema_.recordLength());
        Row row(schema_.fields.size());
        for (std::uint32_t i = 0;; ++i) {
            const auto span = lines.line(i);
            if (!span) break;
            const std::string_view text = lines.text(*span);
            const std::string place = "line " + n(i + 1);
            if (fixed && text.size() != length) {
                note(file_->path(), place,
                     "it holds " + n(text.size()) + " characters, the schema's lines " + n(length));
                continue;
            }
            try {
                reader.read(text, i + 1, row);
            } catch (const EngineError& e) {
                std::string what = contextOf(e, code::Reason);
                // The reason starts with the line, which the place names already.
                if (const auto colon = what.find(": "); colon != std::string::npos)
                    what.erase(0, colon + 2);
                note(file_->path(), place + ", field " + contextOf(e, code::ContextField), what);
                continue;
            }
            take(text);
        }
    }

private:
    void note(const std::filesystem::path& file, std::string place, std::string what) {
        problems_.push_back({file.filename().string(), std::move(place), std::move(what)});
    }

    FileSystem& fs_;
    std::filesystem::path schemaFile_;
    TextSchema schema_;
    std::unique_ptr<File> file_;
    std::optional<CodePage> codePage_;
    std::vector<TableProblem> problems_;
};

std::vector<std::filesystem::path> familyOf(const std::filesystem::path& dataFile) {
    return {dataFile, TextDriver::schemaFileFor(dataFile), TextTable::journalFor(dataFile)};
}

void writeText(File& file, std::uint64_t& at, std::string& pending) {
    file.write(at,
               std::span(reinterpret_cast<const std::uint8_t*>(pending.data()), pending.size()));
    at += pending.size();
    pending.clear();
}

}  // namespace

std::vector<TableProblem> TextChecker::check(const CheckRequest& request) {
    FileSystem& fs = request.fileSystem ? *request.fileSystem : osFileSystem();
    TextSurvey survey(fs, request);
    survey.checkJournal();
    survey.walk([](std::string_view) {});
    return std::move(survey.problems());
}

RebuildReport TextChecker::rebuild(const CheckRequest& request,
                                   const std::filesystem::path& newDataFile) {
    FileSystem& fs = request.fileSystem ? *request.fileSystem : osFileSystem();
    // An append a killed writer left is rolled back first, as the next open would, in a copy.
    std::optional<ScratchFolder> scratch;
    CheckRequest source = request;
    source.dataFile = rebuildSource(fs, request.dataFile, familyOf(request.dataFile),
                                    TextTable::journalFor(request.dataFile), newDataFile, scratch);
    TextSurvey survey(fs, source);
    const auto schemaFile = TextDriver::schemaFileFor(newDataFile);
    for (const auto& path : {newDataFile, schemaFile})
        if (fs.exists(path))
            throw EngineError(code::InvalidParameter,
                              {{code::Reason, "a file of the table exists already"},
                               {code::ContextFile, path.string()}});
    RebuildReport report;
    try {
        TextSchema schema = survey.schema();
        schema.tableName = newDataFile.stem().string();
        std::string pending = schemaText(schema);
        std::uint64_t at = 0;
        auto sch = fs.open(schemaFile, FileAccess::CreateNew);
        writeText(*sch, at, pending);
        sch->sync();

        auto txt = fs.open(newDataFile, FileAccess::CreateNew);
        at = 0;
        survey.walk([&](std::string_view line) {
            pending.append(line).append("\r\n");
            ++report.rows;
            if (pending.size() >= kWriteBytes) writeText(*txt, at, pending);
        });
        writeText(*txt, at, pending);
        txt->sync();
        fs.syncDirectory(newDataFile.has_parent_path() ? newDataFile.parent_path() : ".");
    } catch (...) {
        // A new table only part written is no rebuild: nothing of it stays.
        for (const auto& path : {newDataFile, schemaFile}) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
        throw;
    }
    report.newDataFile = newDataFile;
    report.notRecovered = std::move(survey.problems());
    return report;
}

RebuildReport TextChecker::rebuildInPlace(const CheckRequest& request, std::string_view stamp) {
    FileSystem& fs = request.fileSystem ? *request.fileSystem : osFileSystem();
    if (!fs.exists(request.dataFile))
        throwFileError(code::TableNotFound, request.dataFile.string());
    // The lock every open of a text table takes.
    auto held = fs.open(request.dataFile, FileAccess::ReadWrite);
    if (!held->tryLock(0, 0, true))
        throw EngineError(code::TableInUse, {{code::ContextTable, request.dataFile.string()}});
    return rebuildBeside(
        fs, request.dataFile, stamp, familyOf,
        [&](const std::filesystem::path& newDataFile) { return rebuild(request, newDataFile); });
}

}  // namespace errlog::engine::text

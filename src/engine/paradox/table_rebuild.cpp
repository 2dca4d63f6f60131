#include "engine/paradox/table_rebuild.h"

#include <algorithm>
#include <optional>

#include "engine/engine_error.h"
#include "engine/paradox/blob_file.h"
#include "engine/paradox/field_codec.h"
#include "engine/paradox/lock_bytes.h"
#include "engine/paradox/paradox_table.h"
#include "engine/paradox/row_codec.h"
#include "engine/paradox/table_creator.h"
#include "engine/paradox/table_survey.h"
#include "engine/paradox/validity_file.h"
#include "engine/rebuild_files.h"

namespace errlog::engine::paradox {

namespace {

constexpr std::size_t kBatchRows = 1000;

std::string n(std::uint64_t v) {
    return std::to_string(v);
}

std::vector<std::filesystem::path> familyOf(const TableFiles& files) {
    return {files.data, files.blobs, files.index, files.validity, files.journal};
}

// Which record goes where in the new table.
struct RecordRef {
    std::size_t block = 0;  // in TableSurvey::rowBlocks
    std::uint32_t slot = 0;
};

class Rebuild {
public:
    Rebuild(FileSystem& fs, TableSurvey& survey, RebuildReport& report)
        : fs_(fs), survey_(survey), report_(report) {}

    void run(const std::filesystem::path& newDataFile) {
        const DbHeader& header = survey_.header();
        TableStructure structure = structureOf(header, survey_.codePage());
        const std::vector<FieldCheck> checks = readChecks(structure);
        structure.password = survey_.password();
        fitForWriting(structure);
        // The rows go in unchecked, as the damaged table held them; the checks follow after.
        createParadoxTable(newDataFile, structure, fs_);
        try {
            write(newDataFile, structure, checks);
        } catch (...) {
            // A new table only part written is no rebuild: nothing of it stays.
            for (const auto& path : familyOf(tableFiles(newDataFile))) {
                std::error_code ignored;
                std::filesystem::remove(path, ignored);
            }
            throw;
        }
        report_.newDataFile = newDataFile;
    }

private:
    void write(const std::filesystem::path& newDataFile, TableStructure& structure,
               const std::vector<FieldCheck>& checks) {
        {
            OpenRequest request;
            request.dataFile = newDataFile;
            request.passwords = {survey_.password()};
            request.fileSystem = &fs_;
            auto table = ParadoxTable::open(request);
            fill(*table, structure);
        }
        if (std::any_of(checks.begin(), checks.end(),
                        [](const FieldCheck& c) { return !c.empty(); })) {
            for (std::size_t i = 0; i < checks.size(); ++i) structure.fields[i].check = checks[i];
            auto file = fs_.open(newDataFile, FileAccess::Read);
            const DbHeader written = readDbHeader(*file);
            writeValidityFile(fs_, tableFiles(newDataFile).validity, structure, written.stamp,
                              survey_.codePage());
        }
    }

    // The nearest table this engine writes, where the old one is of a kind it does not.
    void fitForWriting(TableStructure& structure) {
        if (structure.level < 4) {
            report_.differences.push_back(
                "the table is of level " + n(structure.level) +
                ", which errlog does not write; the new one is of level 4");
            structure.level = 4;
        }
        for (const int kib : {1, 2, 4, 8, 16, 32}) {
            if (kib < structure.blockSizeKiB) continue;
            if (kib != structure.blockSizeKiB)
                report_.differences.push_back(
                    "its blocks of " + n(structure.blockSizeKiB) +
                    " KiB are of a size errlog does not write; the new table's are of " + n(kib) +
                    " KiB");
            structure.blockSizeKiB = kib;
            break;
        }
    }

    std::vector<FieldCheck> readChecks(const TableStructure& structure) {
        const TableFiles& files = survey_.files();
        if (!fs_.exists(files.validity)) return {};
        try {
            auto file = fs_.open(files.validity, FileAccess::Read);
            ValidityChecks checks =
                readValidityFile(*file, structure, survey_.header().stamp, survey_.codePage());
            if (!checks.stale) return std::move(checks.fields);
        } catch (const EngineError& e) {
            lost(files.validity, "",
                 "the validity checks cannot be read (" + errorText(e.code()) +
                     "); the new table has none");
        }
        return {};
    }

    void lost(const std::filesystem::path& file, std::string place, std::string what) {
        report_.notRecovered.push_back(
            {file.filename().string(), std::move(place), std::move(what)});
    }

    // The records in the order of the new table; a keyed table's in key order, each key once.
    std::vector<RecordRef> order() {
        const auto& blocks = survey_.rowBlocks();
        std::vector<RecordRef> refs;
        for (std::size_t b = 0; b < blocks.size(); ++b)
            for (std::uint32_t slot = 0; slot < blocks[b].records; ++slot)
                refs.push_back({b, slot});
        if (!survey_.header().keyed()) return refs;

        const auto width = static_cast<std::size_t>(survey_.header().keyWidth());
        std::vector<Bytes> keys;
        keys.reserve(refs.size());
        for (const auto& ref : refs) {
            const auto key = survey_.record(blocks[ref.block], ref.slot).first(width);
            keys.emplace_back(key.begin(), key.end());
        }
        std::vector<std::size_t> sorted(refs.size());
        for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
        // Stable: of two records with one key, the chain's comes first and is the one kept.
        std::stable_sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
            return compareEncoded(keys[a], keys[b]) < 0;
        });
        std::vector<RecordRef> unique;
        for (std::size_t k = 0; k < sorted.size(); ++k) {
            const RecordRef& ref = refs[sorted[k]];
            if (k > 0 && compareEncoded(keys[sorted[k]], keys[sorted[k - 1]]) == 0) {
                lost(survey_.files().data, recordPlace(blocks[ref.block].block, ref.slot),
                     "its key is that of another row, which was kept");
                continue;
            }
            unique.push_back(ref);
        }
        return unique;
    }

    void fill(Table& table, const TableStructure& structure) {
        const DbHeader& header = survey_.header();
        const RowCodec codec(header.slots, structure, survey_.codePage(), survey_.dataFileName());
        std::unique_ptr<BlobFile> blobs;
        if (fs_.exists(survey_.files().blobs)) {
            try {
                blobs = std::make_unique<BlobFile>(
                    fs_.open(survey_.files().blobs, FileAccess::Read), header.key);
            } catch (const EngineError&) {
                lost(survey_.files().blobs, "header", "the header block is damaged");
            }
        }
        const auto& blocks = survey_.rowBlocks();
        std::vector<Row> batch;
        std::vector<std::string> places;
        for (const RecordRef& ref : order()) {
            const RowBlock& block = blocks[ref.block];
            const std::string place = recordPlace(block.block, ref.slot);
            const auto record = survey_.record(block, ref.slot);
            std::vector<std::size_t> blanked;
            std::size_t field = 0;
            const RowCodec::BlobReader reader = [&](const BlobTail& tail) {
                while (field + 1 < header.slots.size() &&
                       (!isBlobKind(header.slots[field].kind) ||
                        storedBlobTail(header.slots[field], record).offsetAndIndex !=
                            tail.offsetAndIndex))
                    ++field;
                try {
                    if (!blobs) throwFileError(code::FileNotFound, survey_.files().blobs.string());
                    const auto data = blobs->read(tail);
                    ++report_.blobs;
                    ++field;
                    return data;
                } catch (const EngineError&) {
                    lost(survey_.files().blobs, place + ", field " + structure.fields[field].name,
                         std::string("the memo cannot be read") +
                             (blobs ? " (" + blobs->lastProblem() + ")" : "") +
                             "; it is blank in the new table");
                    blanked.push_back(field++);
                    return std::span<const std::uint8_t>();
                }
            };
            Row row;
            codec.decode(record, reader, row);
            for (const std::size_t i : blanked) row[i] = std::monostate{};
            if (!block.inChain) ++report_.rowsOutsideChain;
            batch.push_back(std::move(row));
            places.push_back(place);
            if (batch.size() == kBatchRows) flush(table, batch, places);
        }
        flush(table, batch, places);
    }

    // Appends a batch; when the engine refuses a row, the others go in one by one.
    void flush(Table& table, std::vector<Row>& batch, std::vector<std::string>& places) {
        try {
            table.appendRows(batch);
            report_.rows += batch.size();
        } catch (const EngineError&) {
            for (std::size_t i = 0; i < batch.size(); ++i) {
                try {
                    table.append(batch[i]);
                    ++report_.rows;
                } catch (const EngineError& e) {
                    lost(survey_.files().data, places[i],
                         "the row cannot be written again: " + errorText(e.code()));
                }
            }
        }
        batch.clear();
        places.clear();
    }

    FileSystem& fs_;
    TableSurvey& survey_;
    RebuildReport& report_;
};

}  // namespace

RebuildReport rebuildTable(const CheckRequest& request, const std::filesystem::path& newDataFile) {
    FileSystem& fs = request.fileSystem ? *request.fileSystem : osFileSystem();
    const TableFiles files = tableFiles(request.dataFile);
    if (!fs.exists(files.data)) throwFileError(code::TableNotFound, files.data.string());
    std::optional<ScratchFolder> scratch;
    const auto source =
        rebuildSource(fs, files.data, familyOf(files), files.journal, newDataFile, scratch);
    TableSurvey survey(fs, source, request.passwords, request.codePage);
    RebuildReport report;
    report.notRecovered = survey.unreadable();
    Rebuild(fs, survey, report).run(newDataFile);
    return report;
}

RebuildReport rebuildTableInPlace(const CheckRequest& request, std::string_view stamp) {
    FileSystem& fs = request.fileSystem ? *request.fileSystem : osFileSystem();
    const TableFiles files = tableFiles(request.dataFile);
    if (!fs.exists(files.data)) throwFileError(code::TableNotFound, files.data.string());
    auto held = fs.open(files.data, FileAccess::ReadWrite);
    if (!held->tryLock(kOpenLockOffset, 1, true) || !held->tryLock(kWriteLockOffset, 1, true))
        throw EngineError(code::TableInUse, {{code::ContextTable, files.data.string()}});
    return rebuildBeside(
        fs, files.data, stamp,
        [](const std::filesystem::path& dataFile) { return familyOf(tableFiles(dataFile)); },
        [&](const std::filesystem::path& newDataFile) {
            return rebuildTable(request, newDataFile);
        });
}

}  // namespace errlog::engine::paradox

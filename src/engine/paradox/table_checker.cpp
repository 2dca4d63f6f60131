#include "engine/paradox/table_checker.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "engine/engine_error.h"
#include "engine/paradox/blob_file.h"
#include "engine/paradox/field_codec.h"
#include "engine/paradox/primary_index.h"
#include "engine/paradox/row_codec.h"
#include "engine/paradox/table_rebuild.h"
#include "engine/paradox/table_survey.h"
#include "engine/paradox/validity_file.h"

namespace errlog::engine::paradox {

namespace {

std::string n(std::uint64_t v) {
    return std::to_string(v);
}

std::string rowPlace(const RowBlock& block, std::uint32_t slot, std::uint64_t row) {
    return block.inChain ? "row " + n(row) + " (block " + n(block.block) + ")"
                         : recordPlace(block.block, slot);
}

void checkJournal(FileSystem& fs, TableSurvey& survey) {
    const TableFiles& files = survey.files();
    if (!fs.exists(files.journal)) return;
    const bool rollsBack = fs.writable(files.data);
    survey.note(files.journal, "",
                std::string("a change that was cut short left its rollback journal; ") +
                    (rollsBack ? "the next open of the table rolls the change back"
                               : "the next open cannot roll it back: the table is read-only "
                                 "for this user"));
}

void checkKeyOrder(TableSurvey& survey) {
    const auto width = static_cast<std::size_t>(survey.header().keyWidth());
    Bytes previous;
    for (const RowBlock& block : survey.rowBlocks()) {
        if (!block.inChain) break;
        for (std::uint32_t slot = 0; slot < block.records; ++slot) {
            const auto key = survey.record(block, slot).first(width);
            if (!previous.empty() && compareEncoded(key, previous) <= 0) {
                survey.note(survey.files().data, recordPlace(block.block, slot),
                            "its key does not sort after the key of the record before it");
                previous.assign(key.begin(), key.end());
                break;
            }
            previous.assign(key.begin(), key.end());
        }
    }
}

void checkIndex(FileSystem& fs, TableSurvey& survey) {
    const TableFiles& files = survey.files();
    if (!fs.exists(files.index)) {
        survey.note(files.index, "", "the primary index of this keyed table is missing");
        return;
    }
    IndexTree tree;
    try {
        auto file = fs.open(files.index, FileAccess::Read);
        tree = readPrimaryIndexTree(*file, keyLayoutOf(survey.header()));
    } catch (const EngineError& e) {
        survey.note(files.index, "", "the index cannot be read: " + errorText(e.code()));
        return;
    }
    const auto width = static_cast<std::size_t>(survey.header().keyWidth());
    std::vector<IndexLeaf> chain;
    for (const RowBlock& block : survey.rowBlocks()) {
        if (!block.inChain) break;
        const auto first = survey.record(block, 0).first(width);
        chain.push_back({Bytes(first.begin(), first.end()), block.block,
                         static_cast<std::uint16_t>(block.records)});
    }
    const std::vector<IndexLeaf> leaves = tree.leaves();
    for (std::size_t i = 0; i < std::max(leaves.size(), chain.size()); ++i) {
        if (i >= leaves.size() || i >= chain.size()) {
            survey.note(files.index, "lowest level",
                        "it has " + n(leaves.size()) + " entries, the chain " + n(chain.size()) +
                            " blocks with records: the index is out of date");
            break;
        }
        const IndexLeaf& entry = leaves[i];
        const IndexLeaf& block = chain[i];
        if (entry.block != block.block || entry.records != block.records) {
            survey.note(files.index, "entry " + n(i + 1) + " of the lowest level",
                        "it names block " + n(entry.block) + " with " + n(entry.records) +
                            " records, the chain has block " + n(block.block) + " with " +
                            n(block.records) + ": the index is out of date");
            break;
        }
        if (entry.firstKey != block.firstKey) {
            survey.note(files.index, "entry " + n(i + 1) + " of the lowest level",
                        "its key is not that of the first record of block " + n(block.block) +
                            ": the index is out of date");
            break;
        }
    }
    for (const IndexNode& node : tree.nodes) {
        if (node.parent == IndexNode::kNoParent || node.entries.empty()) continue;
        const IndexLeaf& above = tree.nodes[node.parent].entries[node.parentSlot];
        std::uint64_t records = 0;
        for (const IndexLeaf& entry : node.entries) records += entry.records;
        if (records != above.records)
            survey.note(files.index, "index block " + n(node.number),
                        "its entries count " + n(records) + " records, the entry above it " +
                            n(above.records));
        if (above.firstKey != node.entries.front().firstKey)
            survey.note(files.index, "index block " + n(node.number),
                        "its first key is not the key of the entry above it");
    }
}

// Every BLOB a record points at, read and held against the .MB's blocks; blocks and slots
// of the .MB that nothing points at are named too.
class BlobCheck {
public:
    BlobCheck(FileSystem& fs, TableSurvey& survey) : survey_(survey), files_(survey.files()) {
        if (!fs.exists(files_.blobs)) return;
        try {
            blobs_ = std::make_unique<BlobFile>(fs.open(files_.blobs, FileAccess::Read),
                                                survey.header().key);
        } catch (const EngineError&) {
            survey.note(files_.blobs, "header", "the header block is damaged");
            unreadable_ = true;
            return;
        }
        BlobLayout layout = blobs_->layout();
        if (!layout.stop.empty())
            survey.note(files_.blobs, "offset " + hexText(layout.stopOffset),
                        layout.stop + "; the blocks from here on cannot be walked");
        runs_ = std::move(layout.runs);
        referenced_.assign(runs_.size(), 0);
    }

    void checkRecord(std::span<const std::uint8_t> record, const std::string& place) {
        const DbHeader& header = survey_.header();
        for (std::size_t i = 0; i < header.slots.size(); ++i) {
            const FieldSlot& slot = header.slots[i];
            if (!isBlobKind(slot.kind)) continue;
            const BlobTail tail = storedBlobTail(slot, record);
            if (tail.length == 0) continue;
            const std::string where = place + ", field " +
                                      survey_.codePage().toUtf8(header.names[i]) + ", BLOB at " +
                                      hexText(tail.offsetAndIndex & ~0xFFu);
            if (!blobs_) {
                if (!unreadable_) survey_.note(files_.blobs, where, "the file is missing");
                continue;
            }
            std::span<const std::uint8_t> data;
            try {
                data = blobs_->read(tail);
            } catch (const EngineError&) {
                survey_.note(files_.blobs, where, blobs_->lastProblem());
                continue;
            }
            const std::size_t leader = static_cast<std::size_t>(slot.width) - 10;
            const std::size_t shown = std::min(leader, data.size());
            if (slot.kind == FieldKind::Memo &&
                !std::equal(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(shown),
                            record.begin() + slot.offset))
                survey_.note(survey_.files().data, where,
                             "the memo's first bytes in the record differ from the .MB's");
            noteReference(tail, where);
        }
    }

    void reportUnreferenced() {
        for (std::size_t i = 0; i < runs_.size(); ++i) {
            const BlobRun& run = runs_[i];
            const std::string where = "offset " + hexText(run.offset);
            if (run.type == 2 && referenced_[i] == 0)
                survey_.note(files_.blobs, where, "a BLOB block that no record points at");
            const std::uint64_t orphans = run.usedSlots & ~referenced_[i];
            if (run.type == 3 && orphans != 0)
                survey_.note(files_.blobs, where,
                             n(static_cast<std::uint64_t>(std::popcount(orphans))) +
                                 " BLOBs of this block are pointed at by no record");
        }
    }

private:
    void noteReference(const BlobTail& tail, const std::string& where) {
        const std::uint64_t offset = tail.offsetAndIndex & ~0xFFu;
        const auto it =
            std::lower_bound(runs_.begin(), runs_.end(), offset,
                             [](const BlobRun& r, std::uint64_t at) { return r.offset < at; });
        if (it == runs_.end() || it->offset != offset) return;
        const auto index = static_cast<std::size_t>(it - runs_.begin());
        const std::uint32_t slot = tail.offsetAndIndex & 0xFF;
        const std::uint64_t bit = slot == 0xFF ? 1 : std::uint64_t{1} << slot;
        if (referenced_[index] & bit)
            survey_.note(files_.blobs, where, "another record points at the same BLOB");
        referenced_[index] |= bit;
        const std::uint16_t stored = it->modification[slot == 0xFF ? 0 : slot];
        if (stored != tail.modification)
            survey_.note(files_.blobs, where,
                         "its modification number is " + n(stored) + ", the record's " +
                             n(tail.modification));
    }

    TableSurvey& survey_;
    const TableFiles& files_;
    std::unique_ptr<BlobFile> blobs_;
    bool unreadable_ = false;
    std::vector<BlobRun> runs_;
    std::vector<std::uint64_t> referenced_;  // per run: a bit per slot pointed at
};

void checkBlobs(FileSystem& fs, TableSurvey& survey) {
    const auto& slots = survey.header().slots;
    if (std::none_of(slots.begin(), slots.end(),
                     [](const FieldSlot& s) { return isBlobKind(s.kind); }))
        return;
    BlobCheck check(fs, survey);
    std::uint64_t row = 0;
    for (const RowBlock& block : survey.rowBlocks())
        for (std::uint32_t slot = 0; slot < block.records; ++slot) {
            if (block.inChain) ++row;
            check.checkRecord(survey.record(block, slot), rowPlace(block, slot, row));
        }
    check.reportUnreferenced();
}

void checkValidity(FileSystem& fs, TableSurvey& survey) {
    const TableFiles& files = survey.files();
    if (!fs.exists(files.validity)) return;
    try {
        auto file = fs.open(files.validity, FileAccess::Read);
        const ValidityChecks checks =
            readValidityFile(*file, structureOf(survey.header(), survey.codePage()),
                             survey.header().stamp, survey.codePage());
        if (checks.stale)
            survey.note(files.validity, "",
                        "its checks were saved for another version of the table and are ignored");
    } catch (const EngineError& e) {
        survey.note(files.validity, "",
                    "the validity checks cannot be read: " + errorText(e.code()));
    }
}

}  // namespace

std::vector<TableProblem> ParadoxChecker::check(const CheckRequest& request) {
    FileSystem& fs = request.fileSystem ? *request.fileSystem : osFileSystem();
    TableSurvey survey(fs, request.dataFile, request.passwords, request.codePage);
    checkJournal(fs, survey);
    if (survey.header().keyed()) {
        checkKeyOrder(survey);
        checkIndex(fs, survey);
    }
    checkBlobs(fs, survey);
    checkValidity(fs, survey);
    return std::move(survey.problems());
}

RebuildReport ParadoxChecker::rebuild(const CheckRequest& request,
                                      const std::filesystem::path& newDataFile) {
    return rebuildTable(request, newDataFile);
}

RebuildReport ParadoxChecker::rebuildInPlace(const CheckRequest& request, std::string_view stamp) {
    return rebuildTableInPlace(request, stamp);
}

}  // namespace errlog::engine::paradox

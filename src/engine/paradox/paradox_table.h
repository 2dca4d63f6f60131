#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "engine/codepage.h"
#include "engine/driver.h"
#include "engine/paradox/blob_file.h"
#include "engine/paradox/block_cache.h"
#include "engine/paradox/paradox_header.h"
#include "engine/paradox/primary_index.h"
#include "engine/paradox/row_codec.h"
#include "engine/paradox/row_map.h"
#include "engine/paradox/table_files.h"

namespace errlog::engine::paradox {

// An open Paradox table. An open reads the header, the validity checks and nothing else;
// rows are read when asked for, through a small cache of decrypted blocks.
class ParadoxTable final : public Table {
public:
    // Throws EngineError: TableNotFound, a damaged or unsupported header, InsufficientRights
    // without a matching password, TableReadOnly when ReadWrite is asked of a table that
    // cannot be written, CorruptValidityFile.
    static std::unique_ptr<Table> open(const OpenRequest& request);
    ~ParadoxTable() override;

    const TableInfo& info() const override { return info_; }
    std::uint32_t rowCount() override { return header_.numRecords; }
    Row row(std::uint32_t index) override;
    void appendRows(std::span<const Row> rows) override;

private:
    struct RecordRef {
        BlockBytes block;  // keeps the block alive while the record is decoded
        std::size_t offset = 0;
    };

    ParadoxTable(FileSystem& fs, TableFiles files, std::unique_ptr<File> file, DbHeader header,
                 bool readOnly);

    void loadValidityChecks();
    // Reads the header again when another program changed it since.
    void refreshFromDisk();
    std::string tableName() const { return files_.data.string(); }
    BlobFile& blobFile(bool forWriting);
    RecordRef recordAt(std::uint32_t index);
    KeyLayout keyLayout() const;
    const std::optional<std::vector<IndexLeaf>>& indexLeaves();
    std::optional<std::vector<ChainEntry>> indexChain();
    // The .PX leaves for the whole chain: the index's own when they agree with the chain,
    // else made from the first record of each block.
    std::vector<IndexLeaf> currentLeaves();

    FileSystem& fs_;
    TableFiles files_;
    std::unique_ptr<File> file_;
    DbHeader header_;
    CodePage codePage_;
    TableInfo info_;
    BlockCache blocks_;
    RowMap rowMap_;
    std::unique_ptr<RowCodec> codec_;
    std::unique_ptr<BlobFile> blobFile_;
    bool indexRead_ = false;
    std::optional<std::vector<IndexLeaf>> leaves_;  // the .PX's lowest level, if readable
    std::vector<std::uint8_t> freshBlocks_;         // new blocks of an append, kept for reuse
};

}  // namespace errlog::engine::paradox

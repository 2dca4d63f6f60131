#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/codepage.h"
#include "engine/file_io.h"
#include "engine/paradox/block_cache.h"
#include "engine/paradox/paradox_header.h"
#include "engine/paradox/table_files.h"
#include "engine/table_check.h"

namespace errlog::engine::paradox {

// A block that holds records, as a walk of a possibly damaged .DB found it.
struct RowBlock {
    std::uint16_t block = 0;
    std::uint32_t records = 0;  // those that can be read
    bool inChain = false;       // else found outside the chain and the free list
};

// A Paradox table read for checking and salvage: the header read leniently, the chain
// walked with every block reached once, the free list, and every other block of the file.
// What does not add up is noted as a problem instead of stopping the walk.
class TableSurvey {
public:
    // Throws EngineError when the table cannot be looked at: not found, a header that names
    // no structure, an encrypted table without its password.
    TableSurvey(FileSystem& fs, const std::filesystem::path& dataFile,
                const std::vector<std::string>& passwords, int codePage);

    const TableFiles& files() const { return files_; }
    // The header as read, its counts unchecked; code page as for an open.
    const DbHeader& header() const { return header_; }
    const CodePage& codePage() const { return codePage_; }
    // The password that opened an encrypted table, empty otherwise.
    const std::string& password() const { return password_; }
    // The blocks with records: the chain's in chain order, then the others in file order.
    const std::vector<RowBlock>& rowBlocks() const { return rowBlocks_; }
    // A record of a block rowBlocks() names, decrypted.
    std::span<const std::uint8_t> record(const RowBlock& block, std::uint32_t slot);
    std::vector<TableProblem>& problems() { return problems_; }
    // The blocks whose records cannot be read, or only in part, and why.
    const std::vector<TableProblem>& unreadable() const { return unreadable_; }

    void note(const std::filesystem::path& file, std::string place, std::string what);
    std::string dataFileName() const { return files_.data.filename().string(); }

private:
    void walkChain(std::vector<std::uint8_t>& role);
    void walkFreeList(std::vector<std::uint8_t>& role);
    void collectOthers(const std::vector<std::uint8_t>& role);
    void noteUnreadable(std::uint32_t number, std::string problem);
    std::string countProblem(const BlockHead& head, std::uint32_t number,
                             std::uint32_t& records) const;

    TableFiles files_;
    std::unique_ptr<File> file_;
    DbHeader header_;
    DbHeader scanHeader_;  // the header with the blocks the file holds
    CodePage codePage_;
    std::string password_;
    std::unique_ptr<BlockCache> blocks_;
    BlockBytes current_;
    std::vector<RowBlock> rowBlocks_;
    std::vector<TableProblem> problems_;
    std::vector<TableProblem> unreadable_;
};

// Where in a .DB a problem is: "block 7", "block 7, record 3" (records counted from 1).
std::string blockPlace(std::uint32_t block);
std::string recordPlace(std::uint32_t block, std::uint32_t slot);

}  // namespace errlog::engine::paradox

#include "engine/paradox/table_survey.h"

#include <algorithm>

#include "engine/engine_error.h"
#include "engine/paradox/cipher.h"
#include "engine/byte_order.h"

namespace errlog::engine::paradox {

namespace {

// The most blocks a .DB can number.
constexpr std::uint64_t kMaxBlocks = 65535;

enum Role : std::uint8_t { Unseen = 0, Chained = 1, Listed = 2 };

std::unique_ptr<File> openData(FileSystem& fs, const std::filesystem::path& dataFile) {
    if (!fs.exists(dataFile)) throwFileError(code::TableNotFound, dataFile.string());
    return fs.open(dataFile, FileAccess::Read);
}

DbHeader readStructure(File& file, int codePage) {
    DbHeader header = readDbHeaderStructure(file);
    if (codePage != 0 && !header.namesCodePage()) header.codePage = codePage;
    return header;
}

// The blocks the file holds, whole or in part.
std::uint16_t blocksInFile(const DbHeader& header, std::uint64_t fileSize) {
    if (fileSize <= header.headerSize) return 0;
    const std::uint64_t blocks =
        (fileSize - header.headerSize + header.blockSize - 1) / header.blockSize;
    return static_cast<std::uint16_t>(std::min(blocks, kMaxBlocks));
}

}  // namespace

std::string blockPlace(std::uint32_t block) {
    return "block " + std::to_string(block);
}

std::string recordPlace(std::uint32_t block, std::uint32_t slot) {
    return blockPlace(block) + ", record " + std::to_string(slot + 1);
}

TableSurvey::TableSurvey(FileSystem& fs, const std::filesystem::path& dataFile,
                         const std::vector<std::string>& passwords, int codePage)
    : files_(tableFiles(dataFile)),
      file_(openData(fs, dataFile)),
      header_(readStructure(*file_, codePage)),
      scanHeader_(header_),
      codePage_(header_.codePage) {
    if (header_.key != 0) {
        const std::string* found = matchingPassword(passwords, header_.key, codePage_);
        if (!found)
            throw EngineError(code::InsufficientRights, {{code::ContextTable, dataFile.string()}});
        password_ = *found;
    }
    const std::uint64_t fileSize = file_->size();
    if (const auto problem = headerCountProblem(header_, fileSize); !problem.empty())
        note(files_.data, "header", problem);
    scanHeader_.fileBlocks = blocksInFile(header_, fileSize);
    if (scanHeader_.fileBlocks > header_.fileBlocks)
        note(files_.data, "header",
             "it counts " + std::to_string(header_.fileBlocks) + " blocks, the file holds " +
                 std::to_string(scanHeader_.fileBlocks));
    blocks_ = std::make_unique<BlockCache>(*file_, scanHeader_);

    std::vector<std::uint8_t> role(scanHeader_.fileBlocks + 1u, Unseen);
    walkChain(role);
    walkFreeList(role);
    collectOthers(role);
}

void TableSurvey::note(const std::filesystem::path& file, std::string place, std::string what) {
    problems_.push_back({file.filename().string(), std::move(place), std::move(what)});
}

std::span<const std::uint8_t> TableSurvey::record(const RowBlock& block, std::uint32_t slot) {
    current_ = blocks_->get(block.block);
    return std::span<const std::uint8_t>(*current_).subspan(
        6 + static_cast<std::size_t>(slot) * header_.recordSize, header_.recordSize);
}

void TableSurvey::walkChain(std::vector<std::uint8_t>& role) {
    const auto n = [](std::uint64_t v) { return std::to_string(v); };
    std::uint64_t rows = 0;
    std::uint16_t previous = 0;
    std::uint16_t number = header_.firstBlock;
    std::string from = "header";
    while (number != 0) {
        if (number > scanHeader_.fileBlocks) {
            note(files_.data, from,
                 "the chain goes on to block " + n(number) + ", past the end of the file");
            break;
        }
        if (role[number] == Chained) {
            note(files_.data, from, "the chain goes back to block " + n(number) + ", a loop");
            break;
        }
        role[number] = Chained;
        const BlockBytes block = blocks_->get(number);
        const BlockHead head = BlockCache::headOf(*block);
        if (head.prev != previous)
            note(files_.data, blockPlace(number),
                 "it names block " + n(head.prev) + " before it, the chain comes from " +
                     (previous == 0 ? std::string("the header") : blockPlace(previous)));
        std::uint32_t records = 0;
        if (auto problem = countProblem(head, number, records); !problem.empty())
            noteUnreadable(number, std::move(problem));
        rows += records;
        if (records > 0) rowBlocks_.push_back({number, records, true});
        previous = number;
        number = head.next;
        from = blockPlace(previous);
    }
    if (previous != header_.lastBlock)
        note(files_.data, "header",
             "the last block is " + n(header_.lastBlock) + ", the chain ends at block " +
                 n(previous));
    if (rows != header_.numRecords)
        note(files_.data, "header",
             "it counts " + n(header_.numRecords) + " rows, the chain holds " + n(rows));
}

void TableSurvey::walkFreeList(std::vector<std::uint8_t>& role) {
    const auto n = [](std::uint64_t v) { return std::to_string(v); };
    std::uint16_t number = header_.firstFreeBlock;
    std::string from = "header";
    while (number != 0) {
        if (number > scanHeader_.fileBlocks) {
            note(files_.data, from,
                 "the free list goes on to block " + n(number) + ", past the end of the file");
            return;
        }
        if (role[number] != Unseen) {
            note(files_.data, from,
                 "the free list goes on to block " + n(number) +
                     (role[number] == Chained ? ", which is in the chain" : ", a loop"));
            return;
        }
        role[number] = Listed;
        const BlockBytes block = blocks_->get(number);
        std::uint32_t records = 0;
        const std::string problem =
            blocks_->countProblem(BlockCache::headOf(*block), number, records);
        if (!problem.empty() || records != 0)
            note(files_.data, blockPlace(number),
                 "it is on the free list but holds " +
                     (problem.empty() ? n(records) + " records" : "a damaged head: " + problem));
        from = blockPlace(number);
        number = getU16(*block, 0);
    }
}

std::string TableSurvey::countProblem(const BlockHead& head, std::uint32_t number,
                                      std::uint32_t& records) const {
    // Readers take any negative size for an empty block; writers store minus a record.
    if (head.addDataSize < 0 && head.addDataSize != -static_cast<int>(header_.recordSize)) {
        records = 0;
        return "its size field " + std::to_string(head.addDataSize) +
               " is not a whole number of records";
    }
    return blocks_->countProblem(head, number, records);
}

void TableSurvey::noteUnreadable(std::uint32_t number, std::string problem) {
    note(files_.data, blockPlace(number), problem);
    unreadable_.push_back(problems_.back());
}

void TableSurvey::collectOthers(const std::vector<std::uint8_t>& role) {
    for (std::uint32_t number = 1; number < role.size(); ++number) {
        if (role[number] != Unseen) continue;
        const BlockBytes block = blocks_->get(number);
        std::uint32_t records = 0;
        const std::string problem = countProblem(BlockCache::headOf(*block), number, records);
        if (!problem.empty()) noteUnreadable(number, "outside the chain, and " + problem);
        if (records == 0) continue;
        note(files_.data, blockPlace(number),
             "it holds " + std::to_string(records) +
                 " records but is neither in the chain nor on the free list");
        rowBlocks_.push_back({static_cast<std::uint16_t>(number), records, false});
    }
}

}  // namespace errlog::engine::paradox

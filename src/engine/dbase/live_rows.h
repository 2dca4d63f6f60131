#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace errlog::engine::dbase {

// The records of a table that are not marked deleted, found by a scan of the deletion flags
// that goes only as far as it is asked: the first rows are there without a look at the rest.
class LiveRows {
public:
    // Reads the deletion flags of records [first, first + flags.size()) into flags; returns
    // how many it read.
    using FlagReader =
        std::function<std::size_t(std::uint32_t first, std::span<std::uint8_t> flags)>;

    explicit LiveRows(FlagReader readFlags) : readFlags_(std::move(readFlags)) {}

    // The record of the live row index; nullopt when there are not that many live rows.
    std::optional<std::uint32_t> record(std::uint32_t index);
    // Every live row counted: a scan to the last record.
    std::uint32_t count();

    // The table now has records (more after an append, fewer after a pack elsewhere).
    void setRecords(std::uint32_t records);
    // A record once live is now deleted: what follows it is scanned again.
    void forgetFrom(std::uint32_t index);
    // This process deleted the record, under the change lock: it leaves the live rows, and
    // the rows after it move up by one and need no new scan.
    void erase(std::uint32_t record);
    // A record appended live by this process.
    void appended(std::uint32_t record);

private:
    void scan(std::uint32_t wantedLive);

    FlagReader readFlags_;
    std::vector<std::uint32_t> live_;  // record numbers, in file order
    std::uint32_t scanned_ = 0;        // records whose flags were looked at
    std::uint32_t records_ = 0;
};

}  // namespace errlog::engine::dbase

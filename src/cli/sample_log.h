#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "engine/session.h"
#include "engine/table_structure.h"
#include "engine/value.h"

namespace errlog::cli {

struct SampleOptions {
    std::uint32_t rows = 200;
    std::uint64_t seed = 1;
    bool keyed = false;  // a leading AutoIncrement "Id" as the primary key
    int level = 0;       // the table level; 0 takes the driver's usual one
};

// The error log of the logging applications: twelve fields, code page 1250, a few validity
// checks (AppName and Cas required, TickCount and BuildNo with minimums, a default on
// ExceptObject, a picture on Operation), 16 KiB blocks.
engine::TableStructure sampleLogStructure(bool keyed);
// The same for a text log (driver type "ASCIIDRV"), which holds neither memos nor validity
// checks: the eleven fields before SenderProp.
engine::TableStructure textSampleLogStructure();
// The dBASE level a sample log is written at when none is asked: 7, whose names are long
// enough for ControlName and ExceptObject.
inline constexpr int kDbaseSampleLevel = 7;

// Sample logs have the 16 KiB blocks of the logging applications' logs, which a table that is
// appended to later also wants, and the format's largest, 32 KiB, only when 16 KiB blocks
// cannot hold the rows asked for.
inline constexpr int kSampleBlockKiB = 16;
inline constexpr int kLargeSampleBlockKiB = 32;

// The most rows a sample log of this driver type can hold: what 32 KiB blocks hold.
std::uint64_t sampleRowLimit(engine::Session& session, std::string_view driverType, bool keyed);
// The block size, in KiB, of a sample log of this many rows; 0 past sampleRowLimit.
int sampleBlockSizeKiB(engine::Session& session, std::string_view driverType, std::uint64_t rows,
                       bool keyed);

// The picture every generated Operation matches.
inline constexpr std::string_view kOperationPicture = "&*?";

// Makes the rows of a sample log one after another; the same seed gives the same rows.
// Times (Cas) increase with every row.
class SampleLogRows {
public:
    SampleLogRows(std::uint64_t seed, bool keyed);

    engine::Row next();

private:
    std::uint64_t random();
    std::uint32_t below(std::uint32_t n);  // 0 <= result < n
    template <typename T, std::size_t N>
    const T& pick(const T (&items)[N]) {
        return items[below(static_cast<std::uint32_t>(N))];
    }
    std::string senderProperties(std::string_view control);
    std::string errorText(std::size_t exceptionIndex, std::string_view app,
                          std::string_view object);

    std::uint64_t state_;
    bool keyed_;
    std::int64_t rowNumber_ = 0;
    double cas_ = 0;          // ms, as a Paradox timestamp
    std::int64_t tickCount_;  // ms since the logging machine started
    std::int64_t buildNo_[16];
};

// Creates the table `name` (resolved by the session's path layer; Paradox, or dBASE for a .DBF
// name, a text log for a .TXT one) and fills it with options.rows rows, appended in batches; TableFull, with nothing written, for more rows than
// sampleRowLimit. When stopRequested says so between batches, or when
// filling fails, the table's files are removed again: returns false after a stop, rethrows
// after a failure. A failure of the create itself removes nothing.
bool writeSampleLog(engine::Session& session, std::string_view name, const SampleOptions& options,
                    const std::function<bool()>& stopRequested = {});

}  // namespace errlog::cli

#include "engine/dbase/live_rows.h"

#include <algorithm>
#include <limits>

#include "engine/dbase/dbf_header.h"

namespace errlog::engine::dbase {

namespace {
constexpr std::uint32_t kFlagsAtOnce = 4096;
}

void LiveRows::scan(std::uint32_t wantedLive) {
    std::vector<std::uint8_t> flags;
    while (live_.size() < wantedLive && scanned_ < records_) {
        flags.resize(std::min(kFlagsAtOnce, records_ - scanned_));
        const auto got = static_cast<std::uint32_t>(readFlags_(scanned_, flags));
        for (std::uint32_t i = 0; i < got; ++i)
            if (flags[i] != kDeletedFlag) live_.push_back(scanned_ + i);
        scanned_ += got;
        // The file ends before the records the header counts: the rest are not there.
        if (got < flags.size()) records_ = scanned_;
    }
}

std::optional<std::uint32_t> LiveRows::record(std::uint32_t index) {
    if (index >= live_.size()) scan(std::max(index, index + 1));
    if (index >= live_.size()) return std::nullopt;
    return live_[index];
}

std::uint32_t LiveRows::count() {
    scan(std::numeric_limits<std::uint32_t>::max());
    return static_cast<std::uint32_t>(live_.size());
}

void LiveRows::setRecords(std::uint32_t records) {
    if (records < scanned_) {
        live_.clear();
        scanned_ = 0;
    }
    records_ = records;
}

void LiveRows::forgetFrom(std::uint32_t index) {
    if (index >= live_.size()) return;
    scanned_ = live_[index];
    live_.resize(index);
}

void LiveRows::erase(std::uint32_t record) {
    const auto at = std::lower_bound(live_.begin(), live_.end(), record);
    if (at != live_.end() && *at == record) live_.erase(at);
}

void LiveRows::appended(std::uint32_t record) {
    if (scanned_ == record) {
        live_.push_back(record);
        ++scanned_;
    }
    records_ = std::max(records_, record + 1);
}

}  // namespace errlog::engine::dbase

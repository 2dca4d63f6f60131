#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "engine/file_io.h"

namespace errlog::engine::dbase {

// Locks live far past any real end of a .DBF, where no tool reads: rows at
// kRowLockBase + record number, and one byte below them for a change to the header and the
// end of the file, so that two appenders take turns.
inline constexpr std::uint64_t kRowLockBase = 0x40000000;
inline constexpr std::uint64_t kChangeLockOffset = kRowLockBase - 1;
// Held shared by every open of the table while it is open. An in-place rebuild takes it
// and everything above it exclusively, so that no one has the table while its files move.
inline constexpr std::uint64_t kOpenLockOffset = kChangeLockOffset - 1;

// Holds the change lock for a scope; throws TableInUse naming the table when another
// process keeps it longer than wait.
class ChangeLock {
public:
    ChangeLock(File& file, const std::string& table, std::chrono::milliseconds wait);
    ~ChangeLock();
    ChangeLock(const ChangeLock&) = delete;
    ChangeLock& operator=(const ChangeLock&) = delete;

private:
    File& file_;
};

}  // namespace errlog::engine::dbase

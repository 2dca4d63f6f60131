#pragma once

#include <cstdint>

namespace errlog::engine::paradox {

// The bytes of a .DB that this engine's programs lock to take turns, all far past any real
// end of file.

// Locked while a table is changed, so that two writers never interleave and an open never
// rolls back a change still running.
inline constexpr std::uint64_t kWriteLockOffset = std::uint64_t{1} << 40;
// Held shared while the table is open: a program that holds it exclusively has the table
// to itself.
inline constexpr std::uint64_t kOpenLockOffset = kWriteLockOffset + 1;
// Readers hold kReadLockOffset shared while they read blocks and BLOBs; a change holds it
// exclusively while it writes them, so no reader of ours meets a change half made. A change
// waiting for readers first takes kReadGateOffset, which every reader passes shared on its
// way in, so a stream of readers cannot keep it waiting.
inline constexpr std::uint64_t kReadGateOffset = kWriteLockOffset + 2;
inline constexpr std::uint64_t kReadLockOffset = kWriteLockOffset + 3;
// Held shared by writers and by readers that had to wait: those in line go first, so that
// one who lets go and comes straight back cannot take the table again and again.
inline constexpr std::uint64_t kWritersLineOffset = kWriteLockOffset + 4;
inline constexpr std::uint64_t kReadersLineOffset = kWriteLockOffset + 5;

}  // namespace errlog::engine::paradox

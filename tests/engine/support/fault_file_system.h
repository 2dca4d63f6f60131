#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/file_io.h"

namespace errlog::testing {

// Real files, with two powers over them: fail the Nth write or sync, and simulate a power
// loss that drops every write not yet synced (they are undone, newest first).
class FaultFileSystem final : public engine::FileSystem {
public:
    // Writes and syncs are counted from 1; operation n (and none before) throws WriteFailed.
    void failAt(std::uint64_t n) { failAt_ = n; }
    std::uint64_t operations() const { return operations_; }
    // Undoes every write and truncate not followed by a sync of its file.
    void powerLoss();

    std::unique_ptr<engine::File> open(const std::filesystem::path& path,
                                       engine::FileAccess access) override;
    bool exists(const std::filesystem::path& path) override;
    bool writable(const std::filesystem::path& path) override;
    void rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void remove(const std::filesystem::path& path) override;
    void syncDirectory(const std::filesystem::path& folder) override;

    // Used by the files it hands out.
    struct Undo {
        std::uint64_t offset;
        std::vector<std::uint8_t> bytes;  // old content at offset
        std::uint64_t size;               // old file size
    };
    void count();
    std::vector<Undo>& unsynced(const std::filesystem::path& path) { return unsynced_[path]; }

private:
    std::uint64_t failAt_ = 0;
    std::uint64_t operations_ = 0;
    std::map<std::filesystem::path, std::vector<Undo>> unsynced_;
};

}  // namespace errlog::testing

#include "engine/support/fault_file_system.h"

#include "engine/engine_error.h"

namespace errlog::testing {

using namespace engine;

namespace {

class FaultFile final : public File {
public:
    FaultFile(FaultFileSystem& fs, std::unique_ptr<File> real) : fs_(fs), real_(std::move(real)) {}

    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        return real_->read(offset, buffer);
    }
    void write(std::uint64_t offset, std::span<const std::uint8_t> data) override {
        fs_.count();
        FaultFileSystem::Undo undo{offset, std::vector<std::uint8_t>(data.size()), real_->size()};
        undo.bytes.resize(real_->read(offset, undo.bytes));
        fs_.unsynced(path()).push_back(std::move(undo));
        real_->write(offset, data);
    }
    void sync() override {
        fs_.count();
        real_->sync();
        fs_.unsynced(path()).clear();
    }
    std::uint64_t size() override { return real_->size(); }
    void truncate(std::uint64_t newSize) override {
        fs_.count();
        const std::uint64_t old = real_->size();
        FaultFileSystem::Undo undo{newSize, {}, old};
        if (newSize < old) {
            undo.bytes.resize(old - newSize);
            real_->read(newSize, undo.bytes);
        }
        fs_.unsynced(path()).push_back(std::move(undo));
        real_->truncate(newSize);
    }
    bool tryLock(std::uint64_t offset, std::uint64_t length, bool exclusive) override {
        return real_->tryLock(offset, length, exclusive);
    }
    void unlock(std::uint64_t offset, std::uint64_t length) override {
        real_->unlock(offset, length);
    }
    const std::filesystem::path& path() const override { return real_->path(); }

private:
    FaultFileSystem& fs_;
    std::unique_ptr<File> real_;
};

}  // namespace

void FaultFileSystem::count() {
    ++operations_;
    if (failAt_ != 0 && operations_ == failAt_) throw EngineError(code::WriteFailed);
}

void FaultFileSystem::powerLoss() {
    for (auto& [path, undos] : unsynced_) {
        if (undos.empty() || !osFileSystem().exists(path)) continue;
        auto file = osFileSystem().open(path, FileAccess::ReadWrite);
        for (auto it = undos.rbegin(); it != undos.rend(); ++it) {
            if (file->size() < it->size) file->truncate(it->size);
            file->write(it->offset, it->bytes);
            file->truncate(it->size);
        }
        undos.clear();
    }
}

std::unique_ptr<File> FaultFileSystem::open(const std::filesystem::path& path, FileAccess access) {
    return std::make_unique<FaultFile>(*this, osFileSystem().open(path, access));
}
bool FaultFileSystem::exists(const std::filesystem::path& path) {
    return osFileSystem().exists(path);
}
bool FaultFileSystem::writable(const std::filesystem::path& path) {
    return osFileSystem().writable(path);
}
void FaultFileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    count();
    osFileSystem().rename(from, to);
    unsynced_[to] = std::move(unsynced_[from]);
    unsynced_.erase(from);
}
void FaultFileSystem::remove(const std::filesystem::path& path) {
    count();
    osFileSystem().remove(path);
    unsynced_.erase(path);
}
void FaultFileSystem::syncDirectory(const std::filesystem::path& folder) {
    count();
    osFileSystem().syncDirectory(folder);
}

}  // namespace errlog::testing

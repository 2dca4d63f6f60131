#pragma once

#include <filesystem>
#include <memory>
#include <span>

#include "engine/file_io.h"

namespace errlog::testing {

// A file that passes every call on to another; a test's file overrides what it watches or
// changes.
class ForwardingFile : public engine::File {
public:
    explicit ForwardingFile(std::unique_ptr<engine::File> inner) : inner_(std::move(inner)) {}

    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        return inner_->read(offset, buffer);
    }
    void write(std::uint64_t offset, std::span<const std::uint8_t> data) override {
        inner_->write(offset, data);
    }
    void sync() override { inner_->sync(); }
    std::uint64_t size() override { return inner_->size(); }
    void truncate(std::uint64_t size) override { inner_->truncate(size); }
    bool tryLock(std::uint64_t offset, std::uint64_t length, bool exclusive) override {
        return inner_->tryLock(offset, length, exclusive);
    }
    void unlock(std::uint64_t offset, std::uint64_t length) override {
        inner_->unlock(offset, length);
    }
    const std::filesystem::path& path() const override { return inner_->path(); }

private:
    std::unique_ptr<engine::File> inner_;
};

// The operating system's files, passed through; a test's file system overrides what it
// watches or changes.
class ForwardingFileSystem : public engine::FileSystem {
public:
    std::unique_ptr<engine::File> open(const std::filesystem::path& path,
                                       engine::FileAccess access) override {
        return engine::osFileSystem().open(path, access);
    }
    bool exists(const std::filesystem::path& p) override {
        return engine::osFileSystem().exists(p);
    }
    bool writable(const std::filesystem::path& p) override {
        return engine::osFileSystem().writable(p);
    }
    void rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        engine::osFileSystem().rename(from, to);
    }
    void remove(const std::filesystem::path& p) override { engine::osFileSystem().remove(p); }
    void syncDirectory(const std::filesystem::path& p) override {
        engine::osFileSystem().syncDirectory(p);
    }
};

}  // namespace errlog::testing

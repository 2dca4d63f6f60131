#pragma once

#include <string>

#include "engine/driver.h"

namespace errlog::engine {

// Stands for a table format the engine does not read yet: every request fails with
// DriverNotAvailable naming the driver type.
class UnavailableDriver final : public Driver {
public:
    explicit UnavailableDriver(std::string type) : type_(std::move(type)) {}
    std::string_view type() const override { return type_; }
    std::filesystem::path dataFileFor(const std::filesystem::path& name) const override {
        return name;
    }
    std::unique_ptr<Table> open(const OpenRequest& request) override;
    void create(const std::filesystem::path& dataFile, const TableStructure&,
                FileSystem&) override;

private:
    [[noreturn]] void refuse(const std::filesystem::path& file) const;
    std::string type_;
};

}  // namespace errlog::engine

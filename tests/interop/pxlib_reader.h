#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/value.h"

namespace errlog::interop {

// A Paradox table as pxlib reads it, row by row, turned into engine values so the two readers
// can be compared. pxlib is only a reference for tests and benchmarks; the product never
// links it.
class PxlibReader {
public:
    // BLOB fields come from blobFile when it is given, else they are left blank. Text is
    // converted from the table's code page with iconv.
    explicit PxlibReader(const std::filesystem::path& dataFile,
                         const std::filesystem::path& blobFile = {});
    ~PxlibReader();
    PxlibReader(const PxlibReader&) = delete;
    PxlibReader& operator=(const PxlibReader&) = delete;

    const std::vector<std::string>& fieldNames() const { return fieldNames_; }
    const std::vector<engine::FieldKind>& kinds() const { return kinds_; }
    int codePage() const { return codePage_; }
    std::uint32_t rowCount() const;
    engine::Row row(std::uint32_t index);
    // What pxlib reported so far, warnings left out.
    const std::vector<std::string>& errors() const { return errors_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    std::vector<std::string> fieldNames_;
    std::vector<engine::FieldKind> kinds_;
    int codePage_ = 0;
    std::vector<std::string> errors_;
};

}  // namespace errlog::interop

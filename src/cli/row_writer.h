#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table_structure.h"
#include "engine/value.h"

namespace errlog::cli {

// Writes rows as they come, so a dump never holds more than one row.
class RowWriter {
public:
    virtual ~RowWriter() = default;
    virtual void begin(const std::vector<engine::FieldDef>& fields) = 0;
    virtual void row(const engine::Row& row) = 0;
    virtual void end() = 0;
};

// "csv" or "json"; nullptr for any other format name.
std::unique_ptr<RowWriter> makeRowWriter(std::string_view format, std::ostream& out);

}  // namespace errlog::cli

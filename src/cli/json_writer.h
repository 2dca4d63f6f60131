#pragma once

#include <string>
#include <vector>

#include "cli/row_writer.h"

namespace errlog::cli {

// An array of row objects keyed by field name, one row per line.
class JsonWriter final : public RowWriter {
public:
    explicit JsonWriter(const std::vector<engine::FieldDef>& fields);
    void begin(std::string& out) const override { out += '['; }
    void row(const engine::Row& row, bool first, std::string& out) const override;
    void end(bool anyRows, std::string& out) const override;

private:
    std::vector<std::string> keys_;  // each field name as a JSON string
};

}  // namespace errlog::cli

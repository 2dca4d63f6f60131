#include "cli/row_writer.h"

#include "cli/csv_writer.h"
#include "cli/json_writer.h"

namespace errlog::cli {

std::unique_ptr<RowWriter> makeRowWriter(std::string_view format,
                                         const std::vector<engine::FieldDef>& fields,
                                         bool forTerminal) {
    if (format == "csv") return std::make_unique<CsvWriter>(fields, forTerminal);
    if (format == "json") return std::make_unique<JsonWriter>(fields);
    return nullptr;
}

}  // namespace errlog::cli

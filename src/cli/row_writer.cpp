#include "cli/row_writer.h"

#include "cli/csv_writer.h"
#include "cli/json_writer.h"

namespace errlog::cli {

std::unique_ptr<RowWriter> makeRowWriter(std::string_view format, std::ostream& out) {
    if (format == "csv") return std::make_unique<CsvWriter>(out);
    if (format == "json") return std::make_unique<JsonWriter>(out);
    return nullptr;
}

}  // namespace errlog::cli

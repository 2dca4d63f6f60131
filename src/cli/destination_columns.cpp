#include "cli/destination_columns.h"

#include <stdexcept>

#include "engine/printable_text.h"

namespace errlog::cli {

std::vector<std::size_t> destinationColumns(const std::vector<engine::FieldDef>& sourceFields,
                                            const std::vector<std::string>& columns,
                                            const std::string& destination) {
    engine::TableStructure there;
    for (const auto& column : columns) there.fields.emplace_back().name = column;
    std::vector<std::size_t> indexes;
    std::string missing;
    for (const auto& field : sourceFields) {
        const int index = there.fieldIndex(field.name);
        if (index >= 0) {
            indexes.push_back(static_cast<std::size_t>(index));
        } else {
            missing += (missing.empty() ? "" : ", ") + engine::printableText(field.name);
        }
    }
    if (!missing.empty())
        throw std::runtime_error(engine::printableText(destination) +
                                 " has no column for the source's field(s) " + missing +
                                 "; nothing was copied");
    return indexes;
}

}  // namespace errlog::cli

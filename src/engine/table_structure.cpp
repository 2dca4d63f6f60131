#include "engine/table_structure.h"

#include <algorithm>
#include <cctype>

namespace errlog::engine {

int TableStructure::fieldIndex(std::string_view name) const {
    auto same = [name](const FieldDef& f) {
        return std::equal(f.name.begin(), f.name.end(), name.begin(), name.end(),
                          [](char a, char b) {
                              return std::tolower(static_cast<unsigned char>(a)) ==
                                     std::tolower(static_cast<unsigned char>(b));
                          });
    };
    auto it = std::find_if(fields.begin(), fields.end(), same);
    return it == fields.end() ? -1 : static_cast<int>(it - fields.begin());
}

}  // namespace errlog::engine

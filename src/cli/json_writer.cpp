#include "cli/json_writer.h"

#include "cli/value_format.h"

namespace errlog::cli {

JsonWriter::JsonWriter(const std::vector<engine::FieldDef>& fields) {
    for (const auto& f : fields) {
        std::string key;
        appendJsonString(key, f.name);
        key += ':';
        keys_.push_back(std::move(key));
    }
}

void JsonWriter::row(const engine::Row& row, bool first, std::string& out) const {
    out += first ? "\n{" : ",\n{";
    for (std::size_t i = 0; i < row.size() && i < keys_.size(); ++i) {
        if (i) out += ',';
        out += keys_[i];
        appendJson(out, row[i]);
    }
    out += '}';
}

void JsonWriter::end(bool anyRows, std::string& out) const {
    out += anyRows ? "\n]\n" : "]\n";
}

}  // namespace errlog::cli

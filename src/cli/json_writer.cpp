#include "cli/json_writer.h"

#include "cli/value_format.h"

namespace errlog::cli {

void JsonWriter::begin(const std::vector<engine::FieldDef>& fields) {
    keys_.clear();
    for (const auto& f : fields) {
        std::string key;
        appendJsonString(key, f.name);
        keys_.push_back(std::move(key));
    }
    first_ = true;
    out_ << '[';
}

void JsonWriter::row(const engine::Row& row) {
    line_.assign(first_ ? "\n{" : ",\n{");
    first_ = false;
    for (std::size_t i = 0; i < row.size() && i < keys_.size(); ++i) {
        if (i) line_ += ',';
        line_ += keys_[i];
        line_ += ':';
        appendJson(line_, row[i]);
    }
    line_ += '}';
    out_ << line_;
}

void JsonWriter::end() {
    out_ << (first_ ? "]\n" : "\n]\n");
}

}  // namespace errlog::cli

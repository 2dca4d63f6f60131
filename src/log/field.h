#pragma once

#include <string>
#include <string_view>

#include "engine/table_structure.h"
#include "engine/value.h"

namespace errlog::log {

class LogTable;

enum class FieldAlignment { Left, Right };

// One field of the open table, built from a column of the table's structure. It reads and
// writes the table's current row and converts between values and the text that views show.
class Field {
public:
    Field(LogTable& table, int index, const engine::FieldDef& def);

    const std::string& name() const { return def_.name; }
    engine::FieldKind kind() const { return def_.kind; }
    int index() const { return index_; }
    // Characters for text fields; 0 when the field has no limit.
    int size() const;
    // Required by the table's validity checks and without a default value.
    bool required() const {
        return def_.check.required && engine::isBlank(def_.check.defaultValue);
    }
    // Fields that no text can set: counters the engine assigns and binary data.
    bool readOnly() const;
    const std::string& picture() const { return def_.check.picture; }
    // Numbers stand to the right, everything else to the left.
    FieldAlignment alignment() const;
    bool isMemo() const { return kind() == engine::FieldKind::Memo; }
    // A view may change it: not read-only, and the table is open for writing.
    bool canModify() const;
    // Whether the field's kind takes the character in typed text: number fields take only
    // what a number is written with; other kinds take any character.
    bool isValidChar(char32_t ch) const;

    const engine::Value& value() const;
    bool isNull() const { return engine::isBlank(value()); }
    // The text a view shows while it is not editing.
    std::string displayText() const { return displayText(value()); }
    // The same for a value of this field from another row.
    std::string displayText(const engine::Value& value) const;
    // The text offered for editing; setText takes text of this form.
    std::string editText() const;
    // The whole text of a text or memo field.
    std::string asString() const;

    // Converts text by the field's kind; empty text clears the field. Throws FieldError
    // when the text is no value of the field.
    void setText(std::string_view text);
    void setValue(engine::Value value);

private:
    [[noreturn]] void refuse(const std::string& what, std::string_view text) const;
    engine::Value integerFrom(std::string_view text) const;

    LogTable& table_;
    int index_;
    engine::FieldDef def_;
};

}  // namespace errlog::log

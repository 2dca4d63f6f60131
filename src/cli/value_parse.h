#pragma once

#include <stdexcept>
#include <string>

#include "engine/table_structure.h"
#include "engine/value.h"

namespace errlog::cli {

// A value given on the command line that the field's kind cannot take.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The value of text for a field, in the forms dump writes: ISO 8601 dates and times,
// true/false, decimal numbers, base64 for binary kinds; empty text is blank. Throws
// ConversionError naming the field.
engine::Value parseValue(const engine::FieldDef& field, const std::string& text);

}  // namespace errlog::cli

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/value.h"

namespace errlog::engine::text {

enum class TextFileType { Fixed, Varying };

// The field types a schema names. Other names read as Char and make the table read-only.
enum class TextType { Char, Float, Number, LongInt, Bool, Date, Time, Timestamp, Unknown };

struct TextField {
    std::string name;
    TextType type = TextType::Char;
    std::string typeName;  // as the schema spells it
    int width = 0;         // characters in a FIXED line; the longest value in a VARYING one
    int decimals = 0;
    int offset = 0;  // first column in a FIXED line
};

// What a .SCH file says about its .TXT.
struct TextSchema {
    std::string tableName;
    TextFileType fileType = TextFileType::Fixed;
    std::string charset;  // the language driver name, as written
    int codePage = 0;
    char delimiter = 0;  // 0: values are not enclosed
    char separator = 0;
    std::vector<TextField> fields;

    // The characters a FIXED line holds before its line end.
    int recordLength() const;
};

// Reads a schema. A fault is an EngineError naming schemaFile and the line.
TextSchema parseTextSchema(std::string_view text, const std::string& schemaFile);

// The schema as a .SCH file holds it, lines ending in CR LF.
std::string schemaText(const TextSchema& schema);

FieldKind fieldKindOf(TextType type);
const char* typeName(TextType type);

}  // namespace errlog::engine::text

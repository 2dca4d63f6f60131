#include "engine/text/text_driver.h"

#include <algorithm>
#include <cctype>

#include "engine/codepage.h"
#include "engine/engine_error.h"
#include "engine/table_path.h"
#include "engine/text/language_driver.h"
#include "engine/text/text_table.h"

namespace errlog::engine::text {

namespace {

// A schema is a few lines; a bigger file is not one.
constexpr std::uint64_t kMaxSchemaBytes = 1 << 20;

// The type and width a field of the kind is written with.
bool textTypeOf(const FieldDef& def, TextField& f) {
    switch (def.kind) {
        case FieldKind::Alpha:
            f.type = TextType::Char;
            f.width = std::max(def.size, 1);
            return true;
        case FieldKind::Short:
            f.type = TextType::Number;
            f.width = 6;
            return true;
        case FieldKind::Long:
            f.type = TextType::LongInt;
            f.width = 11;
            return true;
        case FieldKind::Number:
            f.type = TextType::Float;
            f.width = 24;
            f.decimals = 6;
            return true;
        case FieldKind::Money:
            f.type = TextType::Float;
            f.width = 20;
            f.decimals = 2;
            return true;
        case FieldKind::Logical:
            f.type = TextType::Bool;
            f.width = 1;
            return true;
        case FieldKind::Date:
            f.type = TextType::Date;
            f.width = 10;
            return true;
        case FieldKind::Time:
            f.type = TextType::Time;
            f.width = 12;
            return true;
        case FieldKind::Timestamp:
            f.type = TextType::Timestamp;
            f.width = 23;
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string TextDriver::readSchemaFile(FileSystem& fs, const std::filesystem::path& path) {
    if (!fs.exists(path)) throwFileError(code::FileNotFound, path.string());
    auto file = fs.open(path, FileAccess::Read);
    const auto size = file->size();
    if (size > kMaxSchemaBytes)
        throw EngineError(code::CorruptHeader, {{code::Reason, "the schema is larger than 1 MiB"},
                                                {code::ContextFile, path.string()}});
    std::string text(static_cast<std::size_t>(size), '\0');
    text.resize(
        file->read(0, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size())));
    return text;
}

std::filesystem::path TextDriver::schemaFileFor(const std::filesystem::path& dataFile) {
    const std::string own = dataFile.extension().string();
    const bool lowerCase =
        own.size() > 1 && std::none_of(own.begin() + 1, own.end(),
                                       [](unsigned char c) { return std::isupper(c) != 0; });
    auto path = dataFile;
    path.replace_extension(lowerCase ? ".sch" : ".SCH");
    return matchFileCase(path);
}

std::unique_ptr<Table> TextDriver::open(const OpenRequest& request) {
    FileSystem& fs = request.fileSystem ? *request.fileSystem : osFileSystem();
    if (!fs.exists(request.dataFile))
        throwFileError(code::TableNotFound, request.dataFile.string());
    const auto schemaFile = schemaFileFor(request.dataFile);
    return TextTable::open(request,
                           parseTextSchema(readSchemaFile(fs, schemaFile), schemaFile.string()));
}

void TextDriver::create(const std::filesystem::path& dataFile, const TableStructure& structure,
                        FileSystem& fs) {
    if (structure.keyFieldCount > 0)
        throw EngineError(code::InvalidParameter, {{code::Reason, "a text table has no key"},
                                                   {code::ContextFile, dataFile.string()}});
    const CodePage codePage(structure.codePage);
    TextSchema schema;
    schema.tableName = dataFile.stem().string();
    schema.fileType = TextFileType::Fixed;
    schema.charset = languageDriverOf(codePage.number());
    schema.codePage = codePage.number();
    int offset = 0;
    for (const auto& def : structure.fields) {
        TextField f;
        const auto name = codePage.fromUtf8(def.name);
        if (!name || name->empty() || name->find_first_of(",\r\n") != std::string::npos)
            throw EngineError(code::InvalidParameter,
                              {{code::Reason,
                                "a text table's field name holds no comma or line break "
                                "and only characters of its code page"},
                               {code::ContextField, def.name}});
        f.name = *name;
        if (!textTypeOf(def, f))
            throwFieldError(code::UnsupportedFieldType, def.name, dataFile.string());
        f.offset = offset;
        offset += f.width;
        schema.fields.push_back(std::move(f));
    }
    const auto schemaFile = schemaFileFor(dataFile);
    for (const auto& path : {dataFile, schemaFile})
        if (fs.exists(path))
            throw EngineError(code::InvalidParameter,
                              {{code::Reason, "a file of the table exists already"},
                               {code::ContextFile, path.string()}});
    const std::string text = schemaText(schema);
    auto sch = fs.open(schemaFile, FileAccess::CreateNew);
    sch->write(0, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    sch->sync();
    fs.open(dataFile, FileAccess::CreateNew)->sync();
    fs.syncDirectory(dataFile.has_parent_path() ? dataFile.parent_path() : ".");
}

}  // namespace errlog::engine::text

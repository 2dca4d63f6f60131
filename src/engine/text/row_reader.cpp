#include "engine/text/row_reader.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <bit>
#include <cstring>

#include "engine/engine_error.h"
#include "engine/text/text_value.h"

namespace errlog::engine::text {

namespace {

constexpr std::size_t kQuotedMax = 40;  // characters of a faulty value an error shows

bool blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimRight(std::string_view s) {
    // FIXED values are padded with blanks, most of a wide field's width: sixteen looked at
    // in one step, the last that is not a blank found from the step's mask.
#if defined(__SSE2__)
    const __m128i blanks = _mm_set1_epi8(' ');
    while (s.size() >= 16) {
        const auto* last = reinterpret_cast<const __m128i*>(s.data() + s.size() - 16);
        const auto kept = static_cast<unsigned>(
            ~_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(last), blanks)) & 0xFFFF);
        if (kept != 0) {
            s.remove_suffix(static_cast<std::size_t>(std::countl_zero(kept)) - 16);
            break;
        }
        s.remove_suffix(16);
    }
#else
    constexpr std::uint64_t kEightBlanks = 0x2020202020202020u;
    for (std::uint64_t last; s.size() >= 8; s.remove_suffix(8)) {
        std::memcpy(&last, s.data() + s.size() - 8, 8);
        if (last != kEightBlanks) break;
    }
#endif
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    return trimRight(s);
}

}  // namespace

RowReader::RowReader(const TextSchema& schema, const CodePage& codePage, std::string fileName)
    : schema_(schema), codePage_(codePage), fileName_(std::move(fileName)) {}

void RowReader::read(std::string_view line, std::uint64_t lineNumber, Row& into) const {
    into.resize(schema_.fields.size());
    if (schema_.fileType == TextFileType::Fixed)
        readFixed(line, lineNumber, into);
    else
        readVarying(line, lineNumber, into);
}

void RowReader::fail(std::uint64_t lineNumber, const std::string& field,
                     const std::string& what) const {
    throw EngineError(code::CorruptDataBlock,
                      {{code::Reason, "Line " + std::to_string(lineNumber) + ": " + what},
                       {code::ContextField, field},
                       {code::ContextFile, fileName_}});
}

void RowReader::convert(std::size_t field, std::string_view text, std::uint64_t lineNumber,
                        Value& into) const {
    const auto& f = schema_.fields[field];
    if (f.type == TextType::Char || f.type == TextType::Unknown) {
        if (text.empty()) {
            into = std::monostate{};
            return;
        }
        if (!std::holds_alternative<std::string>(into)) into = std::string();
        codePage_.toUtf8(text, std::get<std::string>(into));
        return;
    }
    text = trim(text);
    if (text.empty()) {
        into = std::monostate{};
        return;
    }
    auto value = parseTextValue(f.type, text);
    if (!value) {
        std::string shown = codePage_.toUtf8(text.substr(0, kQuotedMax));
        if (text.size() > kQuotedMax) shown += "...";
        fail(lineNumber, f.name, "'" + shown + "' is not a " + typeName(f.type) + " value");
    }
    into = std::move(*value);
}

void RowReader::readFixed(std::string_view line, std::uint64_t lineNumber, Row& into) const {
    for (std::size_t i = 0; i < schema_.fields.size(); ++i) {
        const auto& f = schema_.fields[i];
        const auto offset = static_cast<std::size_t>(f.offset);
        const auto text = offset < line.size()
                              ? line.substr(offset, static_cast<std::size_t>(f.width))
                              : std::string_view();
        // Text is padded on the right; its leading blanks are its own.
        convert(i, trimRight(text), lineNumber, into[i]);
    }
}

std::string_view RowReader::delimitedValue(std::string_view line, std::size_t& at,
                                           std::uint64_t lineNumber,
                                           const std::string& field) const {
    const char delim = schema_.delimiter;
    const std::size_t first = at;
    bool doubled = false;
    auto close = line.find(delim, first);
    for (; close != std::string_view::npos && close + 1 < line.size() && line[close + 1] == delim;
         close = line.find(delim, close + 2))
        doubled = true;
    if (close == std::string_view::npos)
        fail(lineNumber, field, "the value has no closing delimiter");
    at = close + 1;
    const auto raw = line.substr(first, close - first);
    // Most values hold no doubled delimiter: they are read where they stand, uncopied.
    if (!doubled) return raw;
    unescaped_.clear();
    for (std::size_t from = 0;;) {
        const auto pair = raw.find(delim, from);
        if (pair == std::string_view::npos) {
            unescaped_.append(raw.substr(from));
            return unescaped_;
        }
        unescaped_.append(raw.substr(from, pair + 1 - from));
        from = pair + 2;
    }
}

void RowReader::readVarying(std::string_view line, std::uint64_t lineNumber, Row& into) const {
    const char sep = schema_.separator, delim = schema_.delimiter;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < schema_.fields.size(); ++i) {
        const auto& name = schema_.fields[i].name;
        if (pos > line.size()) {  // the line ended before this field
            into[i] = std::monostate{};
            continue;
        }
        std::size_t start = pos;
        while (start < line.size() && blank(line[start]) && line[start] != sep) ++start;
        if (delim != 0 && start < line.size() && line[start] == delim) {
            std::size_t at = start + 1;
            const auto value = delimitedValue(line, at, lineNumber, name);
            while (at < line.size() && line[at] != sep) {
                if (!blank(line[at])) fail(lineNumber, name, "text follows the closing delimiter");
                ++at;
            }
            convert(i, value, lineNumber, into[i]);
            pos = at + 1;
        } else {
            auto end = line.find(sep, pos);
            if (end == std::string_view::npos) end = line.size();
            const auto text = line.substr(pos, end - pos);
            convert(i, schema_.fields[i].type == TextType::Char ? text : trim(text), lineNumber,
                    into[i]);
            pos = end + 1;
        }
    }
    if (pos <= line.size())
        fail(lineNumber, schema_.fields.back().name,
             "the line holds more values than the schema has fields");
}

}  // namespace errlog::engine::text

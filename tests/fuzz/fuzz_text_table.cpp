#include "fuzz_text_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/codepage.h"
#include "engine/engine_error.h"
#include "engine/text/line_index.h"
#include "engine/text/row_reader.h"
#include "engine/text/row_writer.h"
#include "engine/text/table_checker.h"
#include "engine/text/text_schema.h"
#include "fuzz_scratch.h"

namespace errlog::fuzz {

namespace {

namespace engine = errlog::engine;
namespace text = errlog::engine::text;

// The table's text in memory, so a run costs no file system.
class MemoryFile final : public engine::File {
public:
    explicit MemoryFile(std::string_view bytes) : bytes_(bytes) {}
    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        if (offset >= bytes_.size()) return 0;
        const auto n = std::min<std::size_t>(buffer.size(), bytes_.size() - offset);
        std::memcpy(buffer.data(), bytes_.data() + offset, n);
        return n;
    }
    void write(std::uint64_t, std::span<const std::uint8_t>) override { std::abort(); }
    void sync() override {}
    std::uint64_t size() override { return bytes_.size(); }
    void truncate(std::uint64_t) override { std::abort(); }
    bool tryLock(std::uint64_t, std::uint64_t, bool) override { return true; }
    void unlock(std::uint64_t, std::uint64_t) override {}
    const std::filesystem::path& path() const override { return path_; }

private:
    std::string_view bytes_;
    std::filesystem::path path_ = "FUZZ.TXT";
};

// Checks the table from files and rebuilds it into a new one beside it, as errlog check and
// rebuild do.
void checkTable(std::string_view schema, std::string_view data) {
    const ScratchFolder scratch("errlog-text-fuzz");
    const auto asBytes = [](std::string_view s) {
        return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    writeFile(scratch.path() / "FUZZ.SCH", asBytes(schema));
    writeFile(scratch.path() / "FUZZ.TXT", asBytes(data));
    text::TextChecker checker;
    engine::CheckRequest request;
    request.dataFile = scratch.path() / "FUZZ.TXT";
    request.fileSystem = &engine::osFileSystem();
    try {
        const auto problems = checker.check(request);
        static_cast<void>(problems);
        checker.rebuild(request, scratch.path() / "REBUILT.TXT");
    } catch (const engine::EngineError&) {
    }
}

}  // namespace

void fuzzTextTable(std::span<const std::uint8_t> input) {
    const std::string_view all(reinterpret_cast<const char*>(input.data()), input.size());
    const auto nul = all.find('\0');
    const auto schemaText = all.substr(0, nul);
    const auto data = nul == std::string_view::npos ? std::string_view() : all.substr(nul + 1);
    text::TextSchema schema;
    try {
        schema = text::parseTextSchema(schemaText, "FUZZ.SCH");
    } catch (const engine::EngineError&) {
        return;
    }
    const engine::CodePage codePage(schema.codePage);
    const text::RowReader reader(schema, codePage, "FUZZ.TXT");
    const text::RowWriter writer(schema, codePage, "FUZZ.TXT");
    MemoryFile file(data);
    text::LineIndex lines(file);
    const auto count = lines.count();
    engine::Row row, again;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto line = lines.line(i);
        if (!line) std::abort();  // counted but not found
        try {
            reader.read(lines.text(*line), i + 1, row);
        } catch (const engine::EngineError&) {
            continue;
        }
        std::string written;
        try {
            written = writer.line(row);
        } catch (const engine::EngineError&) {
            continue;
        }
        try {
            reader.read(written, 1, again);
        } catch (const engine::EngineError& e) {
            std::fprintf(stderr, "a written line does not read back: %s\n", e.what());
            std::abort();
        }
    }
    // Found from the end as well as from the start.
    if (count > 0 && !lines.line(count - 1)) std::abort();
    if (lines.line(count)) std::abort();
    // Walked back from the end of the text, line by line, the lines are those counted.
    std::uint32_t back = count;
    for (auto line = lines.lineBefore(lines.textEnd()); line; line = lines.lineBefore(line->start)) {
        const auto counted = back > 0 ? lines.line(--back) : std::nullopt;
        const auto at = lines.lineAt(line->start);
        if (!counted || counted->start != line->start || counted->next != line->next || !at ||
            at->next != line->next)
            std::abort();
    }
    if (back != 0) std::abort();
    checkTable(schemaText, data);
}

}  // namespace errlog::fuzz

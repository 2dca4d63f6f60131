#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table_structure.h"
#include "engine/value.h"

namespace errlog::cli {

// Writes rows as they come, so a dump holds no more than one row and 256 KiB of its text.
// The text is gathered and handed to the stream in large pieces; after a write fails (a closed pipe,
// a full disk) nothing more is written and ok() says so.
class RowWriter {
public:
    explicit RowWriter(std::ostream& out) : out_(out) {}
    virtual ~RowWriter() = default;
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    virtual void begin(const std::vector<engine::FieldDef>& fields) = 0;
    virtual void row(const engine::Row& row) = 0;
    // Ends the text and hands over all of it.
    virtual void end() = 0;
    bool ok() const { return ok_; }

protected:
    std::string& text() { return text_; }
    // After each row: the text goes out once there is enough of it.
    void rowDone() {
        if (text_.size() >= FlushSize) flush();
    }
    void flush();

private:
    static constexpr std::size_t FlushSize = 256 * 1024;

    std::ostream& out_;
    std::string text_;
    bool ok_ = true;
};

// "csv" or "json"; nullptr for any other format name. forTerminal: the text is shown to a
// person, so CSV escapes control characters (JSON always does).
std::unique_ptr<RowWriter> makeRowWriter(std::string_view format, std::ostream& out,
                                         bool forTerminal);

}  // namespace errlog::cli

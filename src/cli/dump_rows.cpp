#include "cli/dump_rows.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "cli/interrupt.h"
#include "engine/engine_error.h"
#include "engine/printable_text.h"

namespace errlog::cli {

namespace {

// Long enough that a reader's blocks and memos are read in large pieces before it moves on.
constexpr std::uint32_t kChunkRows = 4096;
// Text is handed on at this size, so a row's text is still in the cache when it is written.
constexpr std::size_t kPieceBytes = 256 * 1024;
// The most text a reader has waiting to be written: little memory however large the table.
constexpr std::size_t kWaitingBytes = 8 * 1024 * 1024;

// Text of rows that follow on from each other, and what err is to say of them.
struct Piece {
    std::string text;
    std::string problems;
    bool chunkEnd = false;
    std::exception_ptr failure;  // the reader failed after the rows before
};

// Names each impossible value of a row (counted from 1, as set and delete count).
void noteImpossible(const engine::Row& row, std::uint64_t rowNumber,
                    const std::vector<engine::FieldDef>& fields, std::string& problems) {
    for (std::size_t i = 0; i < row.size() && i < fields.size(); ++i) {
        if (!engine::isImpossible(row[i])) continue;
        problems += "errlog: row " + std::to_string(rowNumber) + ", field " +
                    engine::printableText(fields[i].name) + ": " +
                    engine::errorText(engine::code::CorruptDateTime) + "\n";
    }
}

// Reads and writes the chunks first, first + step, ... of the rows, handing each piece to
// handOver, which empties it; stops when handOver returns false. A row that cannot be read
// ends it, with the failure in the piece of the rows before.
void writeChunks(engine::Table& table, std::uint32_t rows, std::uint32_t first, std::uint32_t step,
                 const RowWriter& writer, const std::vector<engine::FieldDef>& fields,
                 const std::function<bool(Piece&)>& handOver) {
    engine::Row row;
    Piece piece;
    for (std::uint64_t chunk = first; chunk * kChunkRows < rows; chunk += step) {
        const auto end = std::min<std::uint64_t>(rows, (chunk + 1) * kChunkRows);
        for (auto i = chunk * kChunkRows; i < end; ++i) {
            try {
                table.readRow(static_cast<std::uint32_t>(i), row);
            } catch (...) {
                piece.failure = std::current_exception();
                handOver(piece);
                return;
            }
            noteImpossible(row, i + 1, fields, piece.problems);
            writer.row(row, i == 0, piece.text);
            if (piece.text.size() >= kPieceBytes && !handOver(piece)) return;
        }
        piece.chunkEnd = true;
        if (!handOver(piece)) return;
    }
}

// The readers' threads, each with the pieces it has written and the output has not taken.
class ReaderThreads {
public:
    ReaderThreads(std::span<engine::Table* const> readers, std::uint32_t rows,
                  const RowWriter& writer, const std::vector<engine::FieldDef>& fields)
        : waiting_(readers.size()) {
        const auto step = static_cast<std::uint32_t>(readers.size());
        for (std::uint32_t r = 0; r < step; ++r) {
            threads_.emplace_back([this, &table = *readers[r], rows, r, step, &writer, &fields] {
                try {
                    writeChunks(table, rows, r, step, writer, fields,
                                [this, r](Piece& piece) { return handOver(r, piece); });
                } catch (...) {
                    Piece failed;
                    failed.failure = std::current_exception();
                    handOver(r, failed);
                }
            });
        }
    }

    // Stops the readers, half-way if need be, and waits for them.
    ~ReaderThreads() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (auto& thread : threads_) thread.join();
    }
    ReaderThreads(const ReaderThreads&) = delete;
    ReaderThreads& operator=(const ReaderThreads&) = delete;

    // The reader's next piece, once it is there.
    Piece take(std::size_t reader) {
        std::unique_lock lock(mutex_);
        auto& waiting = waiting_[reader];
        changed_.wait(lock, [&] { return !waiting.pieces.empty(); });
        Piece piece = std::move(waiting.pieces.front());
        waiting.pieces.pop_front();
        waiting.bytes -= piece.text.size();
        lock.unlock();
        changed_.notify_all();
        return piece;
    }

    // A piece's text written, for the reader to write into again: fresh memory costs more.
    void giveBack(std::size_t reader, std::string text) {
        text.clear();
        const std::lock_guard lock(mutex_);
        waiting_[reader].spare.push_back(std::move(text));
    }

private:
    struct Waiting {
        std::deque<Piece> pieces;
        std::size_t bytes = 0;
        std::vector<std::string> spare;
    };

    bool handOver(std::size_t reader, Piece& piece) {
        std::unique_lock lock(mutex_);
        auto& waiting = waiting_[reader];
        changed_.wait(lock, [&] { return stopping_ || waiting.bytes < kWaitingBytes; });
        if (stopping_) return false;
        waiting.bytes += piece.text.size();
        waiting.pieces.push_back(std::move(piece));
        piece = Piece{};
        if (!waiting.spare.empty()) {
            piece.text = std::move(waiting.spare.back());
            waiting.spare.pop_back();
        }
        lock.unlock();
        changed_.notify_all();
        return true;
    }

    std::vector<Waiting> waiting_;
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::thread> threads_;  // last: they use the members above
};

}  // namespace

std::unique_ptr<DumpReader> openSecondReader(engine::Session& session, engine::Table& first,
                                             std::uint32_t rows) {
    const auto wait = session.lockWait();
    session.setLockWait(std::chrono::milliseconds(0));
    std::unique_ptr<DumpReader> reader;
    try {
        reader = std::make_unique<DumpReader>(session.openTable(
            first.info().dataFile.string(), first.info().driverType, engine::OpenMode::ReadOnly));
        if (reader->table->rowCount() < rows) reader.reset();
    } catch (const engine::EngineError&) {
        reader.reset();
    }
    session.setLockWait(wait);
    return reader;
}

DumpOutcome dumpRows(std::span<engine::Table* const> readers, std::uint32_t rows,
                     const RowWriter& writer, const std::vector<engine::FieldDef>& fields,
                     const std::function<bool(std::string_view)>& write, std::ostream& err) {
    DumpOutcome outcome;
    bool anyRows = false;
    // Takes a piece's text and problems, then rethrows its failure; false when the dump is to
    // stop.
    const auto output = [&](Piece& piece) {
        err << piece.problems;
        outcome.sound = outcome.sound && piece.problems.empty();
        anyRows = anyRows || !piece.text.empty();
        outcome.complete = write(piece.text) && !interrupted();
        piece.text.clear();
        piece.problems.clear();
        piece.chunkEnd = false;
        if (piece.failure) std::rethrow_exception(std::exchange(piece.failure, nullptr));
        return outcome.complete;
    };

    std::string edge;
    writer.begin(edge);
    if (!write(edge)) return {.complete = false};
    if (readers.size() == 1) {
        writeChunks(*readers[0], rows, 0, 1, writer, fields, output);
    } else {
        ReaderThreads threads(readers, rows, writer, fields);
        for (std::uint64_t chunk = 0; outcome.complete && chunk * kChunkRows < rows; ++chunk) {
            const std::size_t reader = chunk % readers.size();
            for (bool chunkEnd = false; !chunkEnd && outcome.complete;) {
                Piece piece = threads.take(reader);
                chunkEnd = piece.chunkEnd;
                output(piece);
                threads.giveBack(reader, std::move(piece.text));
            }
        }
    }
    // Even a stopped dump ends well-formed.
    edge.clear();
    writer.end(anyRows, edge);
    write(edge);
    return outcome;
}

}  // namespace errlog::cli

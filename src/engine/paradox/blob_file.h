#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/file_io.h"
#include "engine/value.h"

namespace errlog::engine::paradox {

// The 10-byte little-endian tail of a BLOB field in a record.
struct BlobTail {
    std::uint32_t offsetAndIndex = 0;  // bits 8-31 block offset in .MB, bits 0-7 slot or 0xFF
    std::uint32_t length = 0;          // 0 = blank
    std::uint16_t modification = 0;

    static BlobTail decode(std::span<const std::uint8_t, 10> bytes);
    void encode(std::span<std::uint8_t, 10> out) const;
};

// A run of 4 KiB blocks of a .MB as a walk from the first block after the header finds it.
struct BlobRun {
    std::uint64_t offset = 0;
    std::uint8_t type = 0;                         // 2 one BLOB, 3 sub-allocated, 4 free
    std::uint32_t blocks = 0;                      // 4 KiB blocks in the run
    std::uint64_t usedSlots = 0;                   // sub-allocated: a bit per slot in use
    std::array<std::uint16_t, 64> modification{};  // per slot; a single BLOB's in [0]
};

struct BlobLayout {
    std::vector<BlobRun> runs;
    std::string stop;  // why the walk ended before the end of the file; empty when it did not
    std::uint64_t stopOffset = 0;
};

// The .MB file of a table: BLOBs longer than their field's leader.
class BlobFile {
public:
    // key: the table's encryption key, 0 when not encrypted. Reads and checks the header.
    BlobFile(std::unique_ptr<File> file, std::uint32_t key);
    ~BlobFile();

    // Writes a new, empty .MB (the 4096-byte header block).
    static void create(FileSystem& fs, const std::filesystem::path& path, std::uint32_t key);

    // The whole BLOB the tail points at, valid until the next call on this file: it is not
    // copied out of the blocks read. Throws EngineError CorruptBlobFile naming the file on any
    // inconsistency (bad offset, block type, slot, length or modification number).
    std::span<const std::uint8_t> read(const BlobTail& tail);

    // What the last CorruptBlobFile thrown by read() found wrong, in words.
    const std::string& lastProblem() const;

    // Every block of the file in order, for a check of a damaged file.
    BlobLayout layout();

    // Stores data (longer than the field's leader) and returns the tail that points at it:
    // a single-BLOB block for more than 2048 bytes, else a slot in a sub-allocated block.
    // Changes to the file's blocks and header are held back in memory until sync(), which
    // the caller must call before the record that points at the BLOB is written; new blocks
    // past the end of the file may be written out before, a piece at a time. Space comes
    // from a sub-allocated block with room (the one used last, or the one the header's hint
    // names, checked first), from free runs this writer knows of, else from the end of the
    // file: the cost does not grow with the file.
    BlobTail write(std::span<const std::uint8_t> data);

    // Frees the space of a BLOB that no record points at any more, and writes what is held
    // back (without making it durable).
    void release(const BlobTail& tail);

    // Undoes the writes since the last sync or release, as if they had not been made: what
    // is held back is dropped and the file cut back to its size before them. For a batch
    // that fails part-way.
    void discard();

    // Writes what is held back and makes everything written durable.
    void sync();
    const std::filesystem::path& path() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace errlog::engine::paradox

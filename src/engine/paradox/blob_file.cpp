#include "engine/paradox/blob_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>
#include <vector>

#include "engine/engine_error.h"
#include "engine/paradox/cipher.h"
#include "engine/paradox/file_replace.h"
#include "engine/paradox/read_ahead.h"

namespace errlog::engine::paradox {

namespace {

constexpr std::uint64_t kBlock = 4096;
constexpr std::uint64_t kChunk = 256;  // cipher unit
constexpr int kSlots = 64;
constexpr int kSlotTable = 12;
constexpr int kFirstDataChunk = 0x15;
constexpr int kChunksPerBlock = 256;
constexpr std::size_t kSubAllocLimit = 2048;
constexpr std::size_t kSingleHeader = 9;
constexpr std::size_t kCacheSlots = 16;
constexpr std::size_t kAhead = 128 << 10;
constexpr std::size_t kHint = 0x38;
// A record's tail keeps a block's offset in 24 bits above the slot byte.
constexpr std::uint64_t kLastOffset = 0xFFFFFF00u;
// One step of the walk for free space reads this much. A step is taken for a new large BLOB
// that found no free run, at most once per so many blocks added at the end (and once at
// first): the walk reads a small share of what is written, never a share of the file, which
// may not be in memory.
constexpr std::uint64_t kWalkStep = 8 * kBlock;
constexpr std::uint64_t kBlocksPerWalkStep = 64;
// Bounds on what is remembered of the file, so that many small free pieces stay cheap.
constexpr std::size_t kKnownSubBlocks = 256;
constexpr std::size_t kKnownFreeRuns = 1024;
// New blocks are gathered in memory up to this size, then written out together. The buffer
// is kept for the next ones: touching fresh memory costs more than filling it.
constexpr std::size_t kAddedLimit = std::size_t{256} << 10;

enum BlockType : std::uint8_t { Header = 0, Single = 2, SubAllocated = 3, Free = 4 };

std::uint16_t get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

std::uint64_t roundUp(std::uint64_t n, std::uint64_t unit) {
    return (n + unit - 1) / unit * unit;
}

// One slot of a sub-allocated block's table.
struct Slot {
    int chunk = 0;  // data offset / 16, 0 = unused
    int chunks = 0;
    std::uint16_t modification = 0;
    int lastBytes = 0;  // 1-16, 0 = deleted

    bool used() const { return chunk != 0 && lastBytes != 0; }
    std::size_t length() const {
        return static_cast<std::size_t>(chunks - 1) * 16 + static_cast<std::size_t>(lastBytes);
    }
    static Slot at(const std::uint8_t* block, int index) {
        const std::uint8_t* e = block + kSlotTable + 5 * index;
        return {e[0], e[1], get16(e + 2), e[4]};
    }
};

// Free space of a sub-allocated block, worked out from its slot table alone.
struct Room {
    int freeSlot = -1;  // highest unused slot, -1 = none
    int freeChunks = 0;
    int largestGap = 0;
    bool sane = true;  // false: overlapping or out-of-range slots, leave the block alone
    std::array<std::uint64_t, kChunksPerBlock / 64> taken{};  // a bit per 16-byte chunk

    static Room of(const std::uint8_t* block) {
        Room r;
        r.taken[0] = (std::uint64_t{1} << kFirstDataChunk) - 1;  // the slot table's chunks
        int usedChunks = 0;
        for (int i = kSlots - 1; i >= 0; --i) {
            const Slot s = Slot::at(block, i);
            if (!s.used()) {
                if (r.freeSlot < 0) r.freeSlot = i;
                continue;
            }
            if (s.chunk < kFirstDataChunk || s.chunks < 1 || s.chunk + s.chunks > kChunksPerBlock ||
                !r.take(s.chunk, s.chunks))
                r.sane = false;
            usedChunks += s.chunks;
        }
        if (!r.sane) {
            r.freeSlot = -1;
            return r;
        }
        r.freeChunks = kChunksPerBlock - kFirstDataChunk - usedChunks;
        for (int at = r.next(0, false); at < kChunksPerBlock;) {
            const int end = r.next(at, true);
            r.largestGap = std::max(r.largestGap, end - at);
            at = r.next(end, false);
        }
        return r;
    }

    bool fits(int chunks) const { return sane && freeSlot >= 0 && largestGap >= chunks; }

    // First chunk of the first gap of at least `chunks` free chunks; fits() said there is one.
    int firstFit(int chunks) const {
        for (int at = next(0, false); at < kChunksPerBlock;) {
            const int end = next(at, true);
            if (end - at >= chunks) return at;
            at = next(end, false);
        }
        return kChunksPerBlock;
    }

    // Marks chunks as taken; false when one of them already was.
    bool take(int from, int count) {
        bool clash = false;
        for (int at = from; at < from + count;) {
            const int bit = at % 64;
            const int n = std::min(64 - bit, from + count - at);
            const std::uint64_t mask = (n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1)
                                       << bit;
            clash = clash || (taken[static_cast<std::size_t>(at / 64)] & mask) != 0;
            taken[static_cast<std::size_t>(at / 64)] |= mask;
            at += n;
        }
        return !clash;
    }

    // The first chunk from `from` on that is taken (or free); kChunksPerBlock when none.
    int next(int from, bool wantTaken) const {
        while (from < kChunksPerBlock) {
            const std::uint64_t word = taken[static_cast<std::size_t>(from / 64)];
            const std::uint64_t bits =
                (wantTaken ? word : ~word) & (~std::uint64_t{0} << from % 64);
            if (bits != 0) return from / 64 * 64 + std::countr_zero(bits);
            from = (from / 64 + 1) * 64;
        }
        return kChunksPerBlock;
    }
};

std::string blockTypeProblem(std::uint8_t type, const char* wanted) {
    const char* names[] = {"the header", "a block of type 1", "a single-BLOB block",
                           "a sub-allocated block", "a free block"};
    const std::string found =
        type < std::size(names) ? names[type] : "a block of unknown type " + std::to_string(type);
    return "the block is " + found + ", not " + wanted;
}

}  // namespace

BlobTail BlobTail::decode(std::span<const std::uint8_t, 10> bytes) {
    return {get32(bytes.data()), get32(bytes.data() + 4), get16(bytes.data() + 8)};
}

void BlobTail::encode(std::span<std::uint8_t, 10> out) const {
    put32(out.data(), offsetAndIndex);
    put32(out.data() + 4, length);
    put16(out.data() + 8, modification);
}

struct BlobFile::State {
    std::unique_ptr<File> file;
    std::uint32_t key = 0;
    // The file's size with what is held back; refreshed whenever a check against it fails.
    std::uint64_t size = 0;

    struct Cached {
        std::uint64_t offset = 0;  // 0 = empty (the header block is never cached)
        std::uint64_t used = 0;
        std::array<std::uint8_t, kBlock> data{};
    };
    std::vector<Cached> cache = std::vector<Cached>(kCacheSlots);
    std::uint64_t clock = 0;
    // Blocks read in one go when reads follow on, as reading every memo in turn does.
    ReadAhead ahead = ReadAhead(kBlock, kAhead);

    // Changes held back until the next sync: whole blocks inside the file (the header, blocks
    // whose slots or free-space heads changed, free space taken), and the new blocks past its
    // end, gathered in one piece and written out whenever the piece is full. A batch of BLOBs
    // then costs a few large writes, and a batch that fails part-way drops what it held back
    // and cuts the file back to its old size.
    std::map<std::uint64_t, std::array<std::uint8_t, kBlock>> staged;
    std::uint64_t addedStart = 0;
    Bytes added;
    bool grown = false;         // new blocks were written out since the last sync
    std::uint64_t oldSize = 0;  // the file's size before them
    Bytes sealed;               // encrypted copies on their way to the file

    // What is known of the file's free space: the blocks this writer touched, the header's
    // hint and what the walk has read so far. `written` is as of the last write to the file.
    struct Knowledge {
        std::map<std::uint64_t, std::uint32_t> freeRuns;  // offset -> length in blocks
        std::map<std::uint64_t, Room> subBlocks;          // offset -> room, blocks with any room
        std::uint64_t lastSubBlock = 0;
        std::uint64_t walkAt = kBlock;  // next block head the walk reads, 0 = walk over
        std::uint64_t walkCredit = kBlocksPerWalkStep;  // blocks added since the last step
        bool hintTried = false;
    };
    Knowledge known;
    Knowledge written;
    Bytes walkWindow = Bytes(kWalkStep);
    Bytes single;  // the last single BLOB read, kept for the next: reads reuse its memory

    // What the last failed read found wrong, for a check of the file to name.
    std::string problem;

    [[noreturn]] void corrupt() const {
        throwFileError(code::CorruptBlobFile, file->path().string());
    }
    [[noreturn]] void corrupt(std::string why) {
        problem = std::move(why);
        corrupt();
    }

    std::uint64_t addedEnd() const { return addedStart + added.size(); }

    std::uint64_t heldEnd() const {
        std::uint64_t end = added.empty() ? 0 : addedEnd();
        if (!staged.empty()) end = std::max(end, staged.rbegin()->first + kBlock);
        return end;
    }

    // The block at offset as held back for the next write, or null.
    std::uint8_t* heldBack(std::uint64_t offset) {
        if (!added.empty() && offset >= addedStart && offset < addedEnd())
            return added.data() + (offset - addedStart);
        if (auto it = staged.find(offset); it != staged.end()) return it->second.data();
        return nullptr;
    }

    // Lays what is held back over bytes read from the file at offset.
    void overlay(std::uint64_t offset, std::span<std::uint8_t> out) const {
        const std::uint64_t end = offset + out.size();
        const auto copy = [&](std::uint64_t from, const std::uint8_t* data, std::uint64_t length) {
            const std::uint64_t lo = std::max(offset, from);
            const std::uint64_t hi = std::min(end, from + length);
            if (lo < hi) std::memcpy(out.data() + (lo - offset), data + (lo - from), hi - lo);
        };
        if (!added.empty()) copy(addedStart, added.data(), added.size());
        for (auto it = staged.lower_bound(offset - offset % kBlock);
             it != staged.end() && it->first < end; ++it)
            copy(it->first, it->second.data(), kBlock);
    }

    // Reads and deciphers, with what is held back laid over it; bytes past the end of the
    // file read as zeros. offset and out.size() are multiples of 256 when the file is
    // encrypted. Returns how many bytes the file itself had.
    std::size_t readRaw(std::uint64_t offset, std::span<std::uint8_t> out) {
        const std::size_t n = file->read(offset, out);
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), 0);
        if (key != 0) decryptBlobChunks(out, key);
        if (!staged.empty() || !added.empty()) overlay(offset, out);
        return n;
    }

    void writeRaw(std::uint64_t offset, std::span<const std::uint8_t> data) {
        if (key == 0) {
            file->write(offset, data);
        } else {
            sealed.assign(data.begin(), data.end());
            encryptBlobChunks(sealed, key);
            file->write(offset, sealed);
        }
    }

    bool inFile(std::uint64_t offset, std::uint64_t length) {
        if (offset + length <= size) return true;
        size = std::max(file->size(), heldEnd());
        return offset + length <= size;
    }

    // The cache entry for offset: the one holding it, else the least recently used one,
    // emptied.
    Cached& entry(std::uint64_t offset, bool& hit) {
        for (auto& c : cache) {
            if (c.offset == offset) {
                hit = true;
                c.used = ++clock;
                return c;
            }
        }
        hit = false;
        Cached& c =
            *std::min_element(cache.begin(), cache.end(),
                              [](const Cached& a, const Cached& b) { return a.used < b.used; });
        c.offset = 0;
        c.used = ++clock;
        return c;
    }

    // The deciphered 4 KiB block at offset: as held back, else from the cache unless fresh
    // is asked for.
    const std::uint8_t* block(std::uint64_t offset, bool fresh) {
        if (const std::uint8_t* held = heldBack(offset)) return held;
        bool hit = false;
        Cached& c = entry(offset, hit);
        if (!hit || fresh) {
            c.offset = 0;
            if (fresh) ahead.drop();  // another writer may have changed them too
            if (fresh || !readAhead(offset, c.data)) readRaw(offset, c.data);
            c.offset = offset;
        }
        return c.data.data();
    }

    // Bytes at offset from the blocks read ahead; false when they are to be read on their
    // own. The window is filled only while nothing is held back, so it holds the file's own
    // bytes.
    bool readAhead(std::uint64_t offset, std::span<std::uint8_t> out) {
        return ahead.take(offset, out, [this](std::uint64_t at, std::span<std::uint8_t> window) {
            if (!staged.empty() || !added.empty()) return false;
            readRaw(at, window);
            return true;
        });
    }

    void forget(std::uint64_t from, std::uint64_t to) {
        ahead.drop();
        for (auto& c : cache)
            if (c.offset >= from && c.offset < to) c.offset = 0;
    }

    // The block at offset to change; the change is held back until the next write.
    std::uint8_t* editable(std::uint64_t offset, bool fresh) {
        if (std::uint8_t* held = heldBack(offset)) return held;
        const std::uint8_t* now = block(offset, fresh);
        auto& copy = staged[offset];
        std::memcpy(copy.data(), now, kBlock);
        size = std::max(size, offset + kBlock);
        return copy.data();
    }

    // A block to fill from scratch at offset, zeros for now, held back.
    std::uint8_t* blank(std::uint64_t offset) {
        std::uint8_t* b = heldBack(offset);
        if (b == nullptr) b = staged[offset].data();
        std::memset(b, 0, kBlock);
        size = std::max(size, offset + kBlock);
        return b;
    }

    std::array<std::uint8_t, kBlock> readHeader() {
        std::array<std::uint8_t, kBlock> h{};
        if (readRaw(0, h) < kBlock || h[0] != Header || get16(h.data() + 1) != 1)
            corrupt("the header block is damaged");
        return h;
    }

    // The header as this writer last left it, to change. Blocks are laid out in the sizes
    // every .MB gives: a header that gives others is damaged, and not written into.
    std::uint8_t* header() {
        if (auto it = staged.find(0); it != staged.end()) return it->second.data();
        const auto h = readHeader();
        if (get16(h.data() + 0x0B) != kBlock || get16(h.data() + 0x0D) != kBlock || h[0x10] != 16 ||
            get16(h.data() + 0x11) != kSlots)
            corrupt();
        return (staged[0] = h).data();
    }

    // Writes out the new blocks gathered so far; the next ones follow them.
    void writeAdded() {
        if (added.empty()) return;
        writeRaw(addedStart, added);
        forget(addedStart, addedEnd());
        grown = true;
        addedStart = addedEnd();
        added.clear();
        if (added.capacity() > kAddedLimit) Bytes().swap(added);
        if (sealed.capacity() > kAddedLimit) Bytes().swap(sealed);
    }

    // Writes out everything held back (not yet durable).
    void writeHeldBack() {
        writeAdded();
        for (const auto& [offset, data] : staged) {
            writeRaw(offset, data);
            forget(offset, offset + kBlock);
        }
        staged.clear();
        grown = false;
        known.hintTried = false;
        written = known;
    }

    std::span<const std::uint8_t> readSingle(std::uint64_t offset, const BlobTail& tail) {
        const std::uint64_t total = kSingleHeader + tail.length;
        if (!inFile(offset, total)) corrupt("the BLOB runs past the end of the file");
        const std::size_t stored = key == 0 ? total : roundUp(total, kChunk);
        if (single.size() < stored) single.resize(stored);
        const std::span<std::uint8_t> buf(single.data(), stored);
        if (!readAhead(offset, buf)) readRaw(offset, buf);
        if (buf[0] != Single) corrupt(blockTypeProblem(buf[0], "a single-BLOB block"));
        if (get32(buf.data() + 3) != tail.length)
            corrupt("the block holds " + std::to_string(get32(buf.data() + 3)) +
                    " bytes, the record says " + std::to_string(tail.length));
        if (static_cast<std::uint64_t>(get16(buf.data() + 1)) * kBlock < total)
            corrupt("the block is too short for its BLOB");
        // The modification number is not checked: files in the wild disagree on it.
        return buf.subspan(kSingleHeader, tail.length);
    }

    // What is wrong with the slot that tail names, empty when it is in use and agrees.
    static std::string slotProblem(const std::uint8_t* b, int index, const BlobTail& tail,
                                   bool strictMod, Slot& slot) {
        if (b[0] != SubAllocated) return blockTypeProblem(b[0], "a sub-allocated block");
        slot = Slot::at(b, index);
        // Named only when something is wrong: every memo read passes through here.
        const auto name = [index] { return "slot " + std::to_string(index); };
        if (!slot.used()) return name() + " is not in use";
        if (slot.lastBytes > 16 || slot.chunk < kFirstDataChunk || slot.chunks < 1 ||
            slot.chunk + slot.chunks > kChunksPerBlock)
            return name() + " lies outside its block";
        if (slot.length() != tail.length)
            return name() + " holds " + std::to_string(slot.length()) + " bytes, the record says " +
                   std::to_string(tail.length);
        if (strictMod && slot.modification != tail.modification)
            return name() + " has modification number " + std::to_string(slot.modification) +
                   ", the record " + std::to_string(tail.modification);
        return {};
    }

    std::span<const std::uint8_t> readSlot(std::uint64_t offset, int index, const BlobTail& tail) {
        if (!inFile(offset, 1)) corrupt("the block is past the end of the file");
        Slot slot;
        const std::uint8_t* b = block(offset, false);
        // A cached block may predate a change by another writer: look again before
        // refusing, and only then be lenient about the modification number.
        if (!slotProblem(b, index, tail, true, slot).empty()) {
            b = block(offset, true);
            if (auto why = slotProblem(b, index, tail, false, slot); !why.empty())
                corrupt(std::move(why));
        }
        const std::uint64_t start = static_cast<std::uint64_t>(slot.chunk) * 16;
        if (!inFile(offset + start, tail.length)) corrupt("the BLOB runs past the end of the file");
        return {b + start, tail.length};
    }

    void noteRoom(std::uint64_t at, const Room& room) {
        auto& blocks = known.subBlocks;
        if (!room.fits(1)) {
            blocks.erase(at);
            return;
        }
        blocks[at] = room;
        if (blocks.size() > kKnownSubBlocks)
            blocks.erase(blocks.begin()->first != at ? blocks.begin() : std::next(blocks.begin()));
    }

    // Marks a run of blocks free, held back, and remembers it. A walk that had got inside
    // the run goes on after it, since the blocks there are no longer block starts.
    void markFree(std::uint64_t at, std::uint32_t units) {
        std::uint8_t* b = editable(at, true);
        b[0] = Free;
        put16(b + 1, units);
        const std::uint64_t end = at + units * kBlock;
        if (known.walkAt > at && known.walkAt < end) known.walkAt = end;
        auto& runs = known.freeRuns;
        runs[at] = units;
        if (runs.size() > kKnownFreeRuns)
            runs.erase(std::prev(runs.end())->first != at ? std::prev(runs.end()) : runs.begin());
    }

    // Whether the run remembered at `at` is still one on disk, as another program may have
    // used the space since.
    bool stillFree(std::uint64_t at, std::uint32_t units) {
        std::array<std::uint8_t, kChunk> head{};
        readRaw(at, head);
        return head[0] == Free && get16(head.data() + 1) == units && inFile(at, units * kBlock);
    }

    // A remembered free run of at least `units` blocks, taken; 0 when none.
    std::uint64_t takeFreeRun(std::uint32_t units) {
        auto& runs = known.freeRuns;
        for (auto it = runs.begin(); it != runs.end();) {
            const auto [at, have] = *it;
            if (have < units || at > kLastOffset) {
                ++it;
                continue;
            }
            it = runs.erase(it);
            if (!stillFree(at, have)) continue;
            if (have > units) markFree(at + units * kBlock, have - units);
            return at;
        }
        return 0;
    }

    // Reads the next few block heads, learning free runs and sub-allocated blocks with room;
    // true when it found a free run. A walk that meets something it cannot follow ends there:
    // new space then comes from the end of the file, which is always safe.
    bool walkStep() {
        std::uint64_t at = known.walkAt;
        if (at == 0 || known.walkCredit < kBlocksPerWalkStep) return false;
        known.walkCredit -= kBlocksPerWalkStep;
        const std::uint64_t end = size;
        const std::uint64_t stop = std::min(end, at + kWalkStep);
        const std::uint64_t start = at;
        bool found = false;
        if (at < stop) readRaw(at, walkWindow);
        while (at < stop) {
            // Heads start on block boundaries below stop: the slot table is inside the window.
            const std::uint8_t* head = walkWindow.data() + (at - start);
            const std::uint32_t units = get16(head + 1);
            const std::uint64_t next = at + units * kBlock;
            if (units == 0 || (head[0] != Single && head[0] != SubAllocated && head[0] != Free)) {
                known.walkAt = 0;
                return found;
            }
            if (head[0] == SubAllocated && units == 1) {
                noteRoom(at, Room::of(head));
            } else if (head[0] == Free && next <= end && !known.freeRuns.contains(at)) {
                known.freeRuns[at] = units;
                found = true;
            }
            at = next;
        }
        known.walkAt = at >= end ? 0 : at;
        return found;
    }

    // New blocks at the end of the file, gathered with the others.
    std::uint64_t appendAtEnd(std::uint32_t units) {
        if (!added.empty() && added.size() + units * kBlock > kAddedLimit) writeAdded();
        if (added.empty() && !grown) {
            oldSize = file->size();
            addedStart = std::max(roundUp(std::max(oldSize, heldEnd()), kBlock), kBlock);
        }
        const std::uint64_t at = addedEnd();
        if (at > kLastOffset) throwFileError(code::DiskFull, file->path().string());
        if (added.capacity() < kAddedLimit) added.reserve(kAddedLimit);
        added.resize(added.size() + units * kBlock);
        size = std::max(size, addedEnd());
        known.walkCredit += units;
        return at;
    }

    // Space for `units` blocks: a remembered free run, for a large BLOB one more step of the
    // walk, else the end of the file.
    std::uint64_t allocate(std::uint32_t units, bool walk) {
        if (const std::uint64_t at = takeFreeRun(units)) return at;
        if (walk && walkStep())
            if (const std::uint64_t at = takeFreeRun(units)) return at;
        return appendAtEnd(units);
    }

    // Frees a run of blocks, joining it with free neighbours: the next one from its head,
    // an earlier one only when remembered, as runs do not link backwards.
    void addFree(std::uint64_t at, std::uint32_t units) {
        const std::uint64_t next = at + units * kBlock;
        if (inFile(next, kBlock)) {
            std::array<std::uint8_t, kChunk> head{};
            readRaw(next, head);
            const std::uint32_t more = get16(head.data() + 1);
            if (head[0] == Free && more > 0 && units + more <= 0xFFFF &&
                inFile(next, more * kBlock)) {
                units += more;
                known.freeRuns.erase(next);
            }
        }
        auto prev = known.freeRuns.lower_bound(at);
        if (prev != known.freeRuns.begin()) {
            --prev;
            const auto [before, length] = *prev;
            if (before + length * kBlock == at && length + units <= 0xFFFF) {
                known.freeRuns.erase(prev);
                if (stillFree(before, length)) {
                    at = before;
                    units += length;
                }
            }
        }
        markFree(at, units);
    }

    // The sub-allocated block at `at` if it has a free slot and `chunks` contiguous free
    // chunks, checked against the block itself; what it shows is remembered either way.
    bool tryBlock(std::uint64_t at, int chunks) {
        if (auto it = known.subBlocks.find(at);
            it != known.subBlocks.end() && !it->second.fits(chunks))
            return false;
        if (!inFile(at, kBlock)) {
            known.subBlocks.erase(at);
            return false;
        }
        const std::uint8_t* b = block(at, true);
        if (b[0] != SubAllocated || get16(b + 1) != 1) {
            known.subBlocks.erase(at);
            return false;
        }
        const Room room = Room::of(b);
        noteRoom(at, room);
        return room.fits(chunks);
    }

    // The block the header's free-space hint names, 0 when there is none or it cannot be
    // one: the hint comes from whichever program wrote last, so tryBlock checks it too.
    std::uint64_t hintedBlock() {
        const std::uint64_t at = get32(header() + kHint) & ~std::uint32_t{0xFF};
        if (at < kBlock || at % kBlock != 0 || !inFile(at, kBlock)) return 0;
        // Blocks this writer is adding were not there when another program named them.
        const std::uint64_t before = grown ? oldSize : added.empty() ? size : addedStart;
        if (at + kBlock > before) return 0;
        auto run = known.freeRuns.upper_bound(at);
        if (run != known.freeRuns.begin() &&
            std::prev(run)->first + std::prev(run)->second * kBlock > at)
            return 0;
        return at;
    }

    // A sub-allocated block with a free slot and enough contiguous chunks; 0 when none.
    // The last one used comes first, then the one the header names, then a few others that
    // had room, newest first, so that a file of many nearly full blocks does not make every
    // write slow.
    std::uint64_t findSubBlock(int chunks) {
        const std::uint64_t last = known.lastSubBlock;
        if (last != 0 && tryBlock(last, chunks)) return last;
        if (!known.hintTried) {
            known.hintTried = true;
            const std::uint64_t hinted = hintedBlock();
            if (hinted != 0 && hinted != last && tryBlock(hinted, chunks)) return hinted;
        }
        int tries = 0;
        for (auto it = known.subBlocks.rbegin(); it != known.subBlocks.rend() && tries < 8;
             ++tries) {
            const std::uint64_t at = it->first;
            // tryBlock may forget `at`; the reverse iterator stays valid, as it rests on the
            // entry after it.
            if (at != last && tryBlock(at, chunks)) return at;
            ++it;
        }
        return 0;
    }

    void updateHint(std::uint64_t at, const Room& room) {
        std::uint8_t* h = header();
        put32(h + kHint, static_cast<std::uint32_t>(at) | 0x02);
        put32(h + kHint + 4, static_cast<std::uint32_t>(room.freeChunks));
    }
};

BlobFile::BlobFile(std::unique_ptr<File> file, std::uint32_t key)
    : state_(std::make_unique<State>()) {
    state_->file = std::move(file);
    state_->key = key;
    state_->readHeader();
    state_->size = state_->file->size();
}

BlobFile::~BlobFile() = default;

void BlobFile::create(FileSystem& fs, const std::filesystem::path& path, std::uint32_t key) {
    std::array<std::uint8_t, kBlock> h{};
    h[0] = Header;
    put16(h.data() + 0x01, 1);
    put16(h.data() + 0x03, 1);
    const std::uint8_t constant[] = {0x82, 0x73, 0x02, 0x00, 0x29};
    std::memcpy(h.data() + 0x05, constant, sizeof constant);
    put16(h.data() + 0x0B, kBlock);
    put16(h.data() + 0x0D, kBlock);
    h[0x10] = 0x10;
    put16(h.data() + 0x11, kSlots);
    put16(h.data() + 0x13, kSubAllocLimit);
    put16(h.data() + 0x29, 0x02A1);
    if (key != 0) encryptBlobChunks(h, key);

    replaceFile(fs, path, [&](File& file) { file.write(0, h); });
}

std::span<const std::uint8_t> BlobFile::read(const BlobTail& tail) {
    if (tail.length == 0) return {};
    const std::uint64_t offset = tail.offsetAndIndex & ~std::uint32_t{0xFF};
    const std::uint32_t index = tail.offsetAndIndex & 0xFF;
    if (offset < kBlock || offset % kBlock != 0)
        state_->corrupt("the offset is not that of a block after the header");
    if (index == 0xFF) return state_->readSingle(offset, tail);
    if (index >= static_cast<std::uint32_t>(kSlots))
        state_->corrupt("slot " + std::to_string(index) + " is past the 64 a block has");
    return state_->readSlot(offset, static_cast<int>(index), tail);
}

BlobTail BlobFile::write(std::span<const std::uint8_t> data) {
    State& s = *state_;
    if (data.empty()) return {};
    if (data.size() > 0xFFFFFFFFu - kBlock)
        throwFileError(code::ValueTooLong, s.file->path().string());

    std::uint8_t* header = s.header();
    std::uint16_t modification = get16(header + 3);
    if (modification == 0) modification = 1;
    put16(header + 3, modification == 0xFFFF ? 1u : modification + 1u);

    BlobTail tail;
    tail.length = static_cast<std::uint32_t>(data.size());
    tail.modification = modification;
    if (data.size() > kSubAllocLimit) {
        const std::uint64_t total = kSingleHeader + data.size();
        const std::uint64_t units64 = roundUp(total, kBlock) / kBlock;
        if (units64 > 0xFFFF) throwFileError(code::ValueTooLong, s.file->path().string());
        const auto units = static_cast<std::uint32_t>(units64);
        const std::uint64_t at = s.allocate(units, true);
        std::size_t done = 0;
        for (std::uint32_t u = 0; u < units; ++u) {
            std::uint8_t* b = s.blank(at + u * kBlock);
            std::size_t skip = 0;
            if (u == 0) {
                b[0] = Single;
                put16(b + 1, units);
                put32(b + 3, tail.length);
                put16(b + 7, modification);
                skip = kSingleHeader;
            }
            const std::size_t n = std::min<std::size_t>(kBlock - skip, data.size() - done);
            std::memcpy(b + skip, data.data() + done, n);
            done += n;
        }
        tail.offsetAndIndex = static_cast<std::uint32_t>(at) | 0xFF;
        return tail;
    }

    const int chunks = static_cast<int>((data.size() + 15) / 16);
    std::uint64_t at = s.findSubBlock(chunks);
    std::uint8_t* b = nullptr;
    if (at != 0) {
        b = s.editable(at, false);
    } else {
        at = s.allocate(1, false);
        b = s.blank(at);
        b[0] = SubAllocated;
        put16(b + 1, 1);
    }
    const Room before = Room::of(b);
    if (!before.fits(chunks)) s.corrupt();  // the block changed under us
    const int slot = before.freeSlot;
    const int chunk = before.firstFit(chunks);
    std::uint8_t* e = b + kSlotTable + 5 * slot;
    e[0] = static_cast<std::uint8_t>(chunk);
    e[1] = static_cast<std::uint8_t>(chunks);
    put16(e + 2, modification);
    e[4] = static_cast<std::uint8_t>(data.size() - static_cast<std::size_t>(chunks - 1) * 16);
    std::memcpy(b + chunk * 16, data.data(), data.size());
    const std::size_t padding = static_cast<std::size_t>(chunks) * 16 - data.size();
    std::memset(b + chunk * 16 + data.size(), 0, padding);
    const Room after = Room::of(b);
    s.noteRoom(at, after);
    s.known.lastSubBlock = at;
    s.updateHint(at, after);
    tail.offsetAndIndex = static_cast<std::uint32_t>(at) | static_cast<std::uint32_t>(slot);
    return tail;
}

void BlobFile::release(const BlobTail& tail) {
    State& s = *state_;
    if (tail.length == 0 || tail.offsetAndIndex == 0) return;
    const std::uint64_t offset = tail.offsetAndIndex & ~std::uint32_t{0xFF};
    const std::uint32_t index = tail.offsetAndIndex & 0xFF;
    if (offset < kBlock || offset % kBlock != 0 || !s.inFile(offset, 1)) s.corrupt();
    if (index == 0xFF) {
        std::array<std::uint8_t, kChunk> head{};
        s.readRaw(offset, head);
        const std::uint32_t units = get16(head.data() + 1);
        if (head[0] != Single || get32(head.data() + 3) != tail.length || units == 0 ||
            units * kBlock < kSingleHeader + tail.length)
            s.corrupt();
        s.addFree(offset, units);
    } else {
        if (index >= static_cast<std::uint32_t>(kSlots)) s.corrupt();
        Slot slot;
        if (!State::slotProblem(s.block(offset, true), static_cast<int>(index), tail, false, slot)
                 .empty())
            s.corrupt();
        std::uint8_t* b = s.editable(offset, false);
        std::memset(b + kSlotTable + 5 * index, 0, 5);
        const Room room = Room::of(b);
        s.noteRoom(offset, room);
        s.updateHint(offset, room);
    }
    // Freed space needs no sync: a free that is lost only leaves space unused.
    s.writeHeldBack();
}

void BlobFile::discard() {
    State& s = *state_;
    s.staged.clear();
    s.added.clear();
    if (s.grown) {
        s.grown = false;
        s.forget(s.oldSize - s.oldSize % kBlock, ~std::uint64_t{0});
        try {
            s.file->truncate(s.oldSize);
        } catch (const EngineError&) {
            // The blocks stay as unused space.
        }
    }
    s.known = s.written;
    s.size = s.file->size();
}

void BlobFile::sync() {
    state_->writeHeldBack();
    state_->file->sync();
}

const std::filesystem::path& BlobFile::path() const {
    return state_->file->path();
}

const std::string& BlobFile::lastProblem() const {
    return state_->problem;
}

BlobLayout BlobFile::layout() {
    State& s = *state_;
    BlobLayout found;
    const std::uint64_t end = s.file->size();
    Bytes window(kAhead);
    std::uint64_t windowAt = 0;
    std::size_t windowBytes = 0;
    for (std::uint64_t at = kBlock; at < end;) {
        if (at < windowAt || at + kBlock > windowAt + windowBytes) {
            windowAt = at;
            windowBytes =
                static_cast<std::size_t>(std::min<std::uint64_t>(window.size(), end - at));
            s.readRaw(at, std::span<std::uint8_t>(window).first(roundUp(windowBytes, kChunk)));
        }
        const std::uint8_t* head = window.data() + (at - windowAt);
        BlobRun run{at, head[0], get16(head + 1)};
        if (run.type != Single && run.type != SubAllocated && run.type != Free) {
            found.stop = blockTypeProblem(run.type, "a BLOB or free block");
            found.stopOffset = at;
            break;
        }
        if (run.blocks == 0 || (run.type == SubAllocated && run.blocks != 1)) {
            found.stop = "the block says it is " + std::to_string(run.blocks) + " blocks long";
            found.stopOffset = at;
            break;
        }
        if (at + run.blocks * kBlock > roundUp(end, kBlock)) {
            found.stop = "the file ends inside the block";
            found.stopOffset = at;
            break;
        }
        if (run.type == Single) run.modification[0] = get16(head + 7);
        if (run.type == SubAllocated)
            for (int i = 0; i < kSlots; ++i) {
                const Slot slot = Slot::at(head, i);
                if (!slot.used()) continue;
                run.usedSlots |= std::uint64_t{1} << i;
                run.modification[static_cast<std::size_t>(i)] = slot.modification;
            }
        found.runs.push_back(run);
        at += run.blocks * kBlock;
    }
    return found;
}

}  // namespace errlog::engine::paradox

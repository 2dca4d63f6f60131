#include "engine/paradox/blob_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "engine/engine_error.h"
#include "engine/paradox/cipher.h"
#include "engine/paradox/file_replace.h"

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

    static Room of(const std::uint8_t* block) {
        Room r;
        std::vector<std::pair<int, int>> used;
        for (int i = kSlots - 1; i >= 0; --i) {
            const Slot s = Slot::at(block, i);
            if (!s.used()) {
                if (r.freeSlot < 0) r.freeSlot = i;
                continue;
            }
            if (s.chunk < kFirstDataChunk || s.chunks < 1 || s.chunk + s.chunks > kChunksPerBlock)
                r.sane = false;
            used.emplace_back(s.chunk, s.chunk + s.chunks);
        }
        std::sort(used.begin(), used.end());
        int at = kFirstDataChunk;
        for (const auto& [from, to] : used) {
            if (from < at) r.sane = false;
            r.largestGap = std::max(r.largestGap, from - at);
            at = std::max(at, to);
        }
        r.largestGap = std::max(r.largestGap, kChunksPerBlock - at);
        int usedChunks = 0;
        for (const auto& [from, to] : used) usedChunks += to - from;
        r.freeChunks = std::max(0, kChunksPerBlock - kFirstDataChunk - usedChunks);
        if (!r.sane) r.freeSlot = -1;
        return r;
    }

    bool fits(int chunks) const { return sane && freeSlot >= 0 && largestGap >= chunks; }
};

// First chunk of a gap of at least `chunks` free chunks; the caller knows one exists.
int firstFit(const std::uint8_t* block, int chunks) {
    std::vector<std::pair<int, int>> used;
    for (int i = 0; i < kSlots; ++i) {
        const Slot s = Slot::at(block, i);
        if (s.used()) used.emplace_back(s.chunk, s.chunk + s.chunks);
    }
    std::sort(used.begin(), used.end());
    int at = kFirstDataChunk;
    for (const auto& [from, to] : used) {
        if (from - at >= chunks) return at;
        at = std::max(at, to);
    }
    return at;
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
    std::uint64_t size = 0;  // refreshed whenever a check against it fails

    struct Cached {
        std::uint64_t offset = 0;  // 0 = empty (the header block is never cached)
        std::uint64_t used = 0;
        std::array<std::uint8_t, kBlock> data{};
    };
    std::vector<Cached> cache = std::vector<Cached>(kCacheSlots);
    std::uint64_t clock = 0;

    // The header and sub-allocated blocks changed since the last sync, written out by it:
    // a run of small BLOBs then costs one write per block instead of one per BLOB.
    std::map<std::uint64_t, std::array<std::uint8_t, kBlock>> staged;

    // What the block walk found; built at the first change to the file.
    bool scanned = false;
    std::map<std::uint64_t, std::uint32_t> freeRuns;  // offset -> length in blocks
    std::map<std::uint64_t, Room> subBlocks;          // offset -> room, blocks with any room
    std::uint64_t lastSubBlock = 0;

    [[noreturn]] void corrupt() const {
        throwFileError(code::CorruptBlobFile, file->path().string());
    }

    // Reads and deciphers; bytes past the end of the file read as zeros. offset and
    // out.size() are multiples of 256 when the file is encrypted.
    std::size_t readRaw(std::uint64_t offset, std::span<std::uint8_t> out) {
        const std::size_t n = file->read(offset, out);
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), 0);
        if (key != 0) decryptBlobChunks(out, key);
        return n;
    }

    void writeRaw(std::uint64_t offset, std::span<const std::uint8_t> data) {
        if (key == 0) {
            file->write(offset, data);
        } else {
            std::vector<std::uint8_t> copy(data.begin(), data.end());
            encryptBlobChunks(copy, key);
            file->write(offset, copy);
        }
        size = std::max(size, offset + data.size());
    }

    std::uint64_t stagedEnd() const { return staged.empty() ? 0 : staged.rbegin()->first + kBlock; }

    bool inFile(std::uint64_t offset, std::uint64_t length) {
        if (offset + length <= size) return true;
        size = std::max(file->size(), stagedEnd());
        return offset + length <= size;
    }

    void stage(std::uint64_t offset, const std::array<std::uint8_t, kBlock>& data) {
        staged[offset] = data;
        size = std::max(size, offset + kBlock);
    }

    void flushStaged() {
        for (const auto& [offset, data] : staged) writeRaw(offset, data);
        staged.clear();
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

    // The deciphered 4 KiB block at offset, from the cache unless fresh is asked for.
    const std::uint8_t* block(std::uint64_t offset, bool fresh) {
        if (auto it = staged.find(offset); it != staged.end()) return it->second.data();
        bool hit = false;
        Cached& c = entry(offset, hit);
        if (!hit || fresh) {
            c.offset = 0;
            readRaw(offset, c.data);
            c.offset = offset;
        }
        return c.data.data();
    }

    void forget(std::uint64_t from, std::uint64_t to) {
        for (auto& c : cache)
            if (c.offset >= from && c.offset < to) c.offset = 0;
    }

    // The header as this writer last left it.
    std::array<std::uint8_t, kBlock> currentHeader() {
        if (auto it = staged.find(0); it != staged.end()) return it->second;
        return readHeader();
    }

    std::array<std::uint8_t, kBlock> readHeader() {
        std::array<std::uint8_t, kBlock> h{};
        if (readRaw(0, h) < kBlock || h[0] != Header || get16(h.data() + 1) != 1) corrupt();
        return h;
    }

    Bytes readSingle(std::uint64_t offset, const BlobTail& tail) {
        const std::uint64_t total = kSingleHeader + tail.length;
        if (!inFile(offset, total)) corrupt();
        Bytes buf(key == 0 ? total : roundUp(total, kChunk));
        readRaw(offset, buf);
        if (buf[0] != Single || get32(buf.data() + 3) != tail.length) corrupt();
        if (static_cast<std::uint64_t>(get16(buf.data() + 1)) * kBlock < total) corrupt();
        // The modification number is not checked: files in the wild disagree on it.
        buf.resize(total);
        buf.erase(buf.begin(), buf.begin() + kSingleHeader);
        return buf;
    }

    // Whether the slot that tail names is in use and agrees with it.
    bool checkSlot(const std::uint8_t* b, int index, const BlobTail& tail, bool strictMod,
                   Slot& slot) const {
        if (b[0] != SubAllocated) return false;
        slot = Slot::at(b, index);
        if (!slot.used() || slot.lastBytes > 16 || slot.chunk < kFirstDataChunk ||
            slot.chunks < 1 || slot.chunk + slot.chunks > kChunksPerBlock)
            return false;
        if (slot.length() != tail.length) return false;
        return !strictMod || slot.modification == tail.modification;
    }

    Bytes readSlot(std::uint64_t offset, int index, const BlobTail& tail) {
        if (!inFile(offset, 1)) corrupt();
        Slot slot;
        const std::uint8_t* b = block(offset, false);
        // A cached block may predate a change by another writer: look again before
        // refusing, and only then be lenient about the modification number.
        if (!checkSlot(b, index, tail, true, slot)) {
            b = block(offset, true);
            if (!checkSlot(b, index, tail, false, slot)) corrupt();
        }
        const std::uint64_t start = static_cast<std::uint64_t>(slot.chunk) * 16;
        if (!inFile(offset + start, tail.length)) corrupt();
        return Bytes(b + start, b + start + tail.length);
    }

    // Walks the block headers once to learn the free runs and the sub-allocated blocks.
    // A walk that meets something it cannot follow stops there: new space then comes from
    // the end of the file, which is always safe.
    void scan() {
        if (scanned) return;
        scanned = true;
        size = file->size();
        std::array<std::uint8_t, 2 * kChunk> head{};
        for (std::uint64_t at = kBlock; at < size;) {
            readRaw(at, head);
            const std::uint32_t units = get16(head.data() + 1);
            if (units == 0) break;
            if (head[0] == SubAllocated && units == 1) {
                noteRoom(at, Room::of(head.data()));
            } else if (head[0] == Free) {
                freeRuns[at] = units;
            } else if (head[0] != Single) {
                break;
            }
            at += units * kBlock;
        }
    }

    void writeFreeHeader(std::uint64_t offset, std::uint32_t units) {
        std::array<std::uint8_t, kChunk> head{};
        readRaw(offset, head);
        head[0] = Free;
        put16(head.data() + 1, units);
        writeRaw(offset, head);
        forget(offset, offset + units * kBlock);
    }

    // Space for `units` blocks: a free run that still is one, else the end of the file.
    std::uint64_t allocate(std::uint32_t units) {
        for (auto it = freeRuns.begin(); it != freeRuns.end();) {
            if (it->second < units) {
                ++it;
                continue;
            }
            const std::uint64_t at = it->first;
            const std::uint32_t have = it->second;
            std::array<std::uint8_t, kChunk> head{};
            readRaw(at, head);
            it = freeRuns.erase(it);
            if (head[0] != Free || get16(head.data() + 1) != have) continue;
            if (have > units) {
                const std::uint64_t rest = at + units * kBlock;
                writeFreeHeader(rest, have - units);
                freeRuns[rest] = have - units;
            }
            return at;
        }
        size = std::max(file->size(), stagedEnd());
        return std::max(roundUp(size, kBlock), kBlock);
    }

    // Records a freed run, joining it with free neighbours on disk.
    void addFree(std::uint64_t at, std::uint32_t units) {
        auto next = freeRuns.find(at + units * kBlock);
        if (next != freeRuns.end() && units + next->second <= 0xFFFF) {
            units += next->second;
            freeRuns.erase(next);
        }
        auto prev = freeRuns.lower_bound(at);
        if (prev != freeRuns.begin()) {
            --prev;
            if (prev->first + prev->second * kBlock == at && prev->second + units <= 0xFFFF) {
                at = prev->first;
                units += prev->second;
            }
        }
        writeFreeHeader(at, units);
        freeRuns[at] = units;
    }

    void noteRoom(std::uint64_t at, const Room& room) {
        if (room.fits(1)) {
            subBlocks[at] = room;
        } else {
            subBlocks.erase(at);
        }
    }

    // A sub-allocated block with a free slot and enough contiguous chunks, checked against
    // the disk; 0 when none. The last one used is tried first and only a few others after
    // it, so that a file of many nearly full blocks does not make every write slow.
    std::uint64_t findSubBlock(int chunks) {
        const auto tryBlock = [&](std::uint64_t at, Room& room) {
            if (!room.fits(chunks)) return false;
            room = Room::of(block(at, true));
            return room.fits(chunks);
        };
        if (auto last = subBlocks.find(lastSubBlock);
            last != subBlocks.end() && tryBlock(last->first, last->second))
            return lastSubBlock;
        // The newest blocks are the likeliest to have room.
        int tries = 0;
        for (auto it = subBlocks.rbegin(); it != subBlocks.rend() && tries < 8; ++it, ++tries)
            if (tryBlock(it->first, it->second)) return it->first;
        return 0;
    }

    void updateHint(std::array<std::uint8_t, kBlock>& header, std::uint64_t at, const Room& room) {
        put32(header.data() + 0x38, static_cast<std::uint32_t>(at) | 0x02);
        put32(header.data() + 0x3C, static_cast<std::uint32_t>(room.freeChunks));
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

Bytes BlobFile::read(const BlobTail& tail) {
    if (tail.length == 0) return {};
    const std::uint64_t offset = tail.offsetAndIndex & ~std::uint32_t{0xFF};
    const std::uint32_t index = tail.offsetAndIndex & 0xFF;
    if (offset < kBlock || offset % kBlock != 0) state_->corrupt();
    if (index == 0xFF) return state_->readSingle(offset, tail);
    if (index >= static_cast<std::uint32_t>(kSlots)) state_->corrupt();
    return state_->readSlot(offset, static_cast<int>(index), tail);
}

BlobTail BlobFile::write(std::span<const std::uint8_t> data) {
    State& s = *state_;
    if (data.empty()) return {};
    if (data.size() > 0xFFFFFFFFu - kBlock)
        throwFileError(code::ValueTooLong, s.file->path().string());

    auto header = s.currentHeader();
    std::uint16_t modification = get16(header.data() + 3);
    if (modification == 0) modification = 1;
    put16(header.data() + 3, modification == 0xFFFF ? 1u : modification + 1u);
    s.scan();

    BlobTail tail;
    tail.length = static_cast<std::uint32_t>(data.size());
    tail.modification = modification;
    if (data.size() > kSubAllocLimit) {
        const std::uint64_t total = kSingleHeader + data.size();
        const std::uint64_t units64 = roundUp(total, kBlock) / kBlock;
        if (units64 > 0xFFFF) throwFileError(code::ValueTooLong, s.file->path().string());
        const auto units = static_cast<std::uint32_t>(units64);
        const std::uint64_t at = s.allocate(units);
        if (at > 0xFFFFFF00u) throwFileError(code::DiskFull, s.file->path().string());
        Bytes buf(units * kBlock, 0);
        buf[0] = Single;
        put16(buf.data() + 1, units);
        put32(buf.data() + 3, tail.length);
        put16(buf.data() + 7, modification);
        std::memcpy(buf.data() + kSingleHeader, data.data(), data.size());
        s.writeRaw(at, buf);
        s.forget(at, at + buf.size());
        tail.offsetAndIndex = static_cast<std::uint32_t>(at) | 0xFF;
    } else {
        const int chunks = static_cast<int>((data.size() + 15) / 16);
        std::uint64_t at = s.findSubBlock(chunks);
        std::array<std::uint8_t, kBlock> b{};
        if (at != 0) {
            std::memcpy(b.data(), s.block(at, false), kBlock);
        } else {
            at = s.allocate(1);
            if (at > 0xFFFFFF00u) throwFileError(code::DiskFull, s.file->path().string());
            b[0] = SubAllocated;
            put16(b.data() + 1, 1);
        }
        const Room before = Room::of(b.data());
        const int slot = before.freeSlot;
        const int chunk = firstFit(b.data(), chunks);
        std::uint8_t* e = b.data() + kSlotTable + 5 * slot;
        e[0] = static_cast<std::uint8_t>(chunk);
        e[1] = static_cast<std::uint8_t>(chunks);
        put16(e + 2, modification);
        e[4] = static_cast<std::uint8_t>(data.size() - static_cast<std::size_t>(chunks - 1) * 16);
        std::memset(b.data() + chunk * 16, 0, static_cast<std::size_t>(chunks) * 16);
        std::memcpy(b.data() + chunk * 16, data.data(), data.size());
        s.stage(at, b);
        const Room after = Room::of(b.data());
        s.noteRoom(at, after);
        s.lastSubBlock = at;
        s.updateHint(header, at, after);
        tail.offsetAndIndex = static_cast<std::uint32_t>(at) | static_cast<std::uint32_t>(slot);
    }
    s.stage(0, header);
    return tail;
}

void BlobFile::release(const BlobTail& tail) {
    State& s = *state_;
    if (tail.length == 0 || tail.offsetAndIndex == 0) return;
    const std::uint64_t offset = tail.offsetAndIndex & ~std::uint32_t{0xFF};
    const std::uint32_t index = tail.offsetAndIndex & 0xFF;
    if (offset < kBlock || offset % kBlock != 0 || !s.inFile(offset, 1)) s.corrupt();
    s.scan();
    if (index == 0xFF) {
        std::array<std::uint8_t, kChunk> head{};
        s.readRaw(offset, head);
        const std::uint32_t units = get16(head.data() + 1);
        if (head[0] != Single || get32(head.data() + 3) != tail.length || units == 0 ||
            units * kBlock < kSingleHeader + tail.length)
            s.corrupt();
        s.addFree(offset, units);
        return;
    }
    if (index >= static_cast<std::uint32_t>(kSlots)) s.corrupt();
    std::array<std::uint8_t, kBlock> b{};
    std::memcpy(b.data(), s.block(offset, true), kBlock);
    Slot slot;
    if (!s.checkSlot(b.data(), static_cast<int>(index), tail, false, slot)) s.corrupt();
    std::memset(b.data() + kSlotTable + 5 * index, 0, 5);
    s.stage(offset, b);
    const Room room = Room::of(b.data());
    s.noteRoom(offset, room);
    auto header = s.currentHeader();
    s.updateHint(header, offset, room);
    s.stage(0, header);
}

void BlobFile::sync() {
    state_->flushStaged();
    state_->file->sync();
}

const std::filesystem::path& BlobFile::path() const {
    return state_->file->path();
}

}  // namespace errlog::engine::paradox

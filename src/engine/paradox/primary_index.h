#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine/file_io.h"
#include "engine/value.h"

namespace errlog::engine::paradox {

// One entry of the lowest index level: a .DB data block, its record count and the
// encoded key of its first record.
struct IndexLeaf {
    Bytes firstKey;
    std::uint16_t block = 0;
    std::uint16_t records = 0;
};

// Key field descriptors as in the .DB header: (type code, size byte) pairs.
struct KeyLayout {
    std::vector<std::pair<std::uint8_t, std::uint8_t>> descriptors;
    int keyWidth = 0;  // sum of the key fields' record widths
    int fileVersion = 12;
    std::uint8_t sortOrder = 0;
};

// Reads the .PX tree from its root and returns the lowest level in key order. Throws
// EngineError CorruptIndex naming the file when the tree is inconsistent (bad root, levels,
// block numbers, cycles, sizes).
std::vector<IndexLeaf> readPrimaryIndex(File& file, const KeyLayout& layout);

// Writes a complete .PX for these leaves (as many levels as needed) to path, replacing it.
void writePrimaryIndex(FileSystem& fs, const std::filesystem::path& path,
                       const KeyLayout& layout, const std::vector<IndexLeaf>& leaves);

}  // namespace errlog::engine::paradox

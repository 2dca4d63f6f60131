#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/codepage.h"

namespace errlog::engine::paradox {

// The password checksum that is also the table's encryption key; 0 for an empty password.
std::uint32_t passwordKey(std::string_view password);

// The password of passwords whose key is key, tried as given and in the table's code page;
// null when none is.
const std::string* matchingPassword(const std::vector<std::string>& passwords, std::uint32_t key,
                                    const CodePage& codePage);

// Data blocks of the .DB are encrypted whole, 256 bytes at a time, with the block's
// 1-based number as a parameter. block.size() is a multiple of 256.
void decryptDataBlock(std::span<std::uint8_t> block, std::uint32_t key, std::uint32_t blockNumber);
void encryptDataBlock(std::span<std::uint8_t> block, std::uint32_t key, std::uint32_t blockNumber);

// The whole .MB is encrypted in 256-byte chunks at file offsets that are multiples of 256.
// data starts at such an offset and its size is a multiple of 256.
void decryptBlobChunks(std::span<std::uint8_t> data, std::uint32_t key);
void encryptBlobChunks(std::span<std::uint8_t> data, std::uint32_t key);

}  // namespace errlog::engine::paradox

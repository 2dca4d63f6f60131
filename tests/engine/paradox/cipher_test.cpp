/*
 * Tests the Paradox cipher: password keys, decrypting block 1 of two encrypted fixture tables,
 * encrypt-then-decrypt round trips, chunks that encrypt the same wherever they sit, and refusal of
 * data that is not whole chunks. The helpers read a fixture file whole, take a little-endian
 * 32-bit value, cut block 1 out using the table header, and make seeded random bytes. Each fixture
 * test takes the key from the table header, checks it against a known value, then decrypts block 1
 * as block number 1.
 */
#include "engine/paradox/cipher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_error.h"

using namespace errlog::engine;
using namespace errlog::engine::paradox;

namespace {

// Reads the whole file as bytes; if the file cannot be opened the vector is empty, and the tests'
// size assertions then fail.
std::vector<std::uint8_t> readFixture(const std::string& name) {
    std::ifstream in(std::string(ERRLOG_FIXTURES_DIR) + "/paradox/engine/encrypt/" + name,
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t u32At(const std::vector<std::uint8_t>& d, std::size_t offset) {
    // Little-endian: the byte at offset is the lowest. The last byte is cast before the shift by
    // 24, since a promoted int would overflow for bytes of 0x80 and up.
    return d[offset] | d[offset + 1] << 8 | d[offset + 2] << 16 |
           static_cast<std::uint32_t>(d[offset + 3]) << 24;
}

// Block 1 of a table file, located through its header.
std::vector<std::uint8_t> firstBlock(const std::vector<std::uint8_t>& file) {
    // The header size is the 16-bit little-endian value at bytes 2 and 3, and block 1 starts right
    // after it. The block size is byte 5 in kilobytes, so a byte 5 of 2 gives the 2048 bytes the
    // tests expect.
    const std::size_t headerSize = file.at(2) | file.at(3) << 8;
    const std::size_t blockSize = file.at(5) * std::size_t{1024};
    // A file too short for a whole block gives an empty vector, so the size assertion fails
    // instead of reading past the end.
    if (file.size() < headerSize + blockSize) return {};
    return {file.begin() + static_cast<std::ptrdiff_t>(headerSize),
            file.begin() + static_cast<std::ptrdiff_t>(headerSize + blockSize)};
}

// A fixed seed gives the same bytes on every run; only the low byte of each draw is kept.
std::vector<std::uint8_t> randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

}  // namespace

TEST(Cipher, PasswordChecksums) {
    EXPECT_EQ(passwordKey("123"), 0x0A25E09Au);
    EXPECT_EQ(passwordKey("secret"), 0x6E25449Au);
    EXPECT_EQ(passwordKey("Secret"), 0xAF2EC438u);
    EXPECT_EQ(passwordKey("test"), 0x20E26198u);
    EXPECT_EQ(passwordKey(""), 0u);
    // Longer than a chunk: nothing is generated, and it must not read past the password.
    EXPECT_NE(passwordKey(std::string(300, 'x')), 0u);
}

TEST(Cipher, DecryptsTheEngineWrittenBlock) {
    const std::vector<std::uint8_t> file = readFixture("encrypted.db");
    ASSERT_GE(file.size(), 0x60u);
    const std::uint32_t key = u32At(file, 0x5C);
    EXPECT_EQ(key, passwordKey("123"));
    std::vector<std::uint8_t> block = firstBlock(file);
    ASSERT_EQ(block.size(), 2048u);
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + 4),
              (std::vector<std::uint8_t>{0x48, 0x0d, 0x53, 0x72}));

    // A copy of the still-encrypted block, kept because the next call decrypts in place; it is
    // decrypted again later with a key masked to its low 16 bits.
    std::vector<std::uint8_t> lowHalfOnly = block;
    decryptDataBlock(block, key, 1);
    const std::vector<std::uint8_t> expected = {0x00, 0x00, 0x00, 0x00, 0x66, 0x00,
                                                0x80, 0x00, 0x00, 0x01, 'V',  'a',
                                                'l',  'u',  'e',  ' ',  '1'};
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + 17), expected);
    // Record 4 (Id 4, "Last one") lies in the first chunk too, after three 34-byte records.
    EXPECT_EQ(std::string(block.begin() + 6 + 3 * 34 + 4, block.begin() + 6 + 3 * 34 + 12),
              "Last one");

    // Only the low 16 bits of the key take part in the data.
    decryptDataBlock(lowHalfOnly, key & 0xFFFF, 1);
    EXPECT_EQ(lowHalfOnly, block);
}

// A 3.5 table keeps the key at 0x25; records are a Number and a 30-byte Alpha.
TEST(Cipher, DecryptsTheOlderFormatBlock) {
    const std::vector<std::uint8_t> file = readFixture("encrypted35.db");
    ASSERT_GE(file.size(), 0x60u);
    // The older format keeps the key at 0x25 instead of 0x5C; the expected value is the one
    // passwordKey gives for "123".
    const std::uint32_t key = u32At(file, 0x25);
    EXPECT_EQ(key, 0x0A25E09Au);
    std::vector<std::uint8_t> block = firstBlock(file);
    ASSERT_EQ(block.size(), 2048u);
    decryptDataBlock(block, key, 1);
    const std::vector<std::uint8_t> head = {0, 0, 0, 0, 38, 0, 0xbf, 0xf0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(block.begin(), block.begin() + 14), head);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&block[14])), "Test 1");
    EXPECT_EQ(block[44], 0xc0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&block[52])), "Test2");
}

TEST(Cipher, EncryptThenDecryptGivesTheDataBack) {
    const std::vector<std::uint8_t> plain = randomBytes(4096, 7);
    for (const std::uint32_t key : {0x0A25E09Au, 0x6E25449Au, 0x00010000u}) {
        // 255/256 and 70000 put block numbers on both sides of the one-byte boundary and above 16
        // bits.
        for (const std::uint32_t blockNumber : {1u, 2u, 255u, 256u, 70000u}) {
            std::vector<std::uint8_t> block = plain;
            encryptDataBlock(block, key, blockNumber);
            EXPECT_NE(block, plain);
            std::vector<std::uint8_t> wrongBlock = block;
            // Decrypting as the next block must not give the plain bytes back, so the block number
            // takes part in the cipher.
            decryptDataBlock(wrongBlock, key, blockNumber + 1);
            EXPECT_NE(wrongBlock, plain);
            decryptDataBlock(block, key, blockNumber);
            EXPECT_EQ(block, plain) << std::hex << key << " block " << blockNumber;
        }
        std::vector<std::uint8_t> blob = plain;
        encryptBlobChunks(blob, key);
        EXPECT_NE(blob, plain);
        decryptBlobChunks(blob, key);
        EXPECT_EQ(blob, plain) << std::hex << key;
    }
}

// Chunks are independent: a block's chunk j and the same bytes as chunk j elsewhere agree.
TEST(Cipher, ChunksAreIndependent) {
    const std::vector<std::uint8_t> plain = randomBytes(1024, 11);
    std::vector<std::uint8_t> whole = plain;
    encryptBlobChunks(whole, 0x1234);
    // The last 256 bytes are the fourth chunk of the 1024; encrypted alone they must match the
    // tail of the whole buffer.
    std::vector<std::uint8_t> last(plain.end() - 256, plain.end());
    encryptBlobChunks(last, 0x1234);
    EXPECT_TRUE(std::equal(last.begin(), last.end(), whole.end() - 256));
}

TEST(Cipher, RefusesDataThatIsNotWholeChunks) {
    // 300 is not a multiple of 256, so both calls must throw.
    std::vector<std::uint8_t> data(300);
    EXPECT_THROW(decryptDataBlock(data, 1, 1), EngineError);
    EXPECT_THROW(encryptBlobChunks(data, 1), EngineError);
    // An empty buffer is zero whole chunks and must be accepted.
    std::vector<std::uint8_t> empty;
    EXPECT_NO_THROW(decryptBlobChunks(empty, 1));
}

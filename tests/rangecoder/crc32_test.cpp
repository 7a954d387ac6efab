/*
 * Checks the CRC-32 code against one fixed seven-byte block and, when zlib is built in, against
 * zlib over many lengths and start offsets. Random data from a fixed seed makes each run the same.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "decoders/crc32.h"
#ifdef HAVE_ZLIB
#include <zlib.h>
#endif

namespace zbx {
namespace {

TEST(Crc32, EndBlockExampleMatches) {
    const uint8_t endBlock[7] = {0x3E, 0x2B, 0x53, 0x00, 0x00, 0x07, 0x00};
    // The expected value is the block's first two bytes, 3E 2B, read low byte first.
    EXPECT_EQ(headerCrc(endBlock, 7), 0x2B3E);
}

#ifdef HAVE_ZLIB
TEST(Crc32, IsTheComplementOfZlibCrc32ForEveryLengthAndAlignment) {
    std::mt19937 rng(1);
    std::vector<uint8_t> data(5000);
    for (auto& b : data) b = rng() & 0xFF;
    for (size_t offset = 0; offset < 9; ++offset) {
        for (size_t len : {0u, 1u, 7u, 8u, 9u, 63u, 64u, 1000u, 4990u}) {
            uint32_t ours = crc32Update(0xFFFFFFFFu, data.data() + offset, len);
            uint32_t theirs = static_cast<uint32_t>(::crc32(0, data.data() + offset, len));
            // crc32Update leaves out zlib's final inversion: for length 0 it keeps 0xFFFFFFFF
            // where zlib gives 0.
            ASSERT_EQ(ours, ~theirs) << offset << " " << len;
        }
    }
    // Updating piece by piece equals one pass.
    uint32_t reg = 0xFFFFFFFFu;
    for (size_t i = 0; i < data.size(); i += 333)
        reg = crc32Update(reg, data.data() + i, std::min<size_t>(333, data.size() - i));
    EXPECT_EQ(reg, ~static_cast<uint32_t>(::crc32(0, data.data(), data.size())));
}
#endif

}  // namespace
}  // namespace zbx

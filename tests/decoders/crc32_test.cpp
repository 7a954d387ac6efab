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
    EXPECT_EQ(headerCrc(endBlock, 7), 0x2B3E);
}

#ifdef HAVE_ZLIB
// Both forms, the carry-less multiply one (where the CPU has it) and the
// tables, against zlib: every length around the 16- and 64-byte folding
// steps, at every alignment.
class Crc32Forms : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override { crc32UseCpuExtensions(GetParam()); }
    void TearDown() override { crc32UseCpuExtensions(1); }
};

TEST_P(Crc32Forms, IsTheComplementOfZlibCrc32ForEveryLengthAndAlignment) {
    std::mt19937 rng(1);
    std::vector<uint8_t> data(70000);
    for (auto& b : data) b = rng() & 0xFF;
    std::vector<size_t> lengths = {1000, 4990, 65536, 69000};
    for (size_t len = 0; len <= 300; ++len) lengths.push_back(len);
    for (size_t offset = 0; offset < 17; ++offset) {
        for (size_t len : lengths) {
            uint32_t ours = crc32Update(0xFFFFFFFFu, data.data() + offset, len);
            uint32_t theirs = static_cast<uint32_t>(::crc32(0, data.data() + offset, uInt(len)));
            ASSERT_EQ(ours, ~theirs) << offset << " " << len;
        }
    }
    // Updating piece by piece equals one pass, with any register value.
    for (size_t piece : {1u, 15u, 64u, 333u, 4096u}) {
        uint32_t reg = 0xFFFFFFFFu;
        for (size_t i = 0; i < data.size(); i += piece)
            reg = crc32Update(reg, data.data() + i, std::min<size_t>(piece, data.size() - i));
        EXPECT_EQ(reg, ~static_cast<uint32_t>(::crc32(0, data.data(), uInt(data.size())))) << piece;
    }
    // Runs of one value (zeros, all ones) fold like any other bytes.
    for (uint8_t fill : {0x00, 0xFF}) {
        std::vector<uint8_t> run(4096 + 48, fill);
        EXPECT_EQ(crc32Update(0xFFFFFFFFu, run.data(), run.size()),
                  ~static_cast<uint32_t>(::crc32(0, run.data(), uInt(run.size()))));
    }
}

INSTANTIATE_TEST_SUITE_P(PortableAndCpu, Crc32Forms, ::testing::Values(0, 1));
#endif

}  // namespace
}  // namespace zbx

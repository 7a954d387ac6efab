#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "decoders/bit_input.h"

namespace zbx {
namespace {

// Delivers its bytes in reads of at most `chunk` and, like a file read,
// leaves the rest of the buffer as it was.
class ShortReads : public PackedSource {
  public:
    ShortReads(std::vector<uint8_t> data, uint32_t chunk) : data_(std::move(data)), chunk_(chunk) {}
    int32_t read(uint8_t* buffer, uint32_t n) override {
        size_t k = std::min<size_t>({n, chunk_, data_.size() - at_});
        if (k) std::memcpy(buffer, data_.data() + at_, k);
        at_ += k;
        return int32_t(k);
    }

  private:
    std::vector<uint8_t> data_;
    uint32_t chunk_;
    size_t at_ = 0;
};

// Reads the stream 32 bits at a time until `words` are read.
std::vector<uint32_t> wordsOf(BitInput& in, size_t words) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < words; ++i) {
        out.push_back(in.peekBits());
        in.skipBits(16);
        in.skipBits(16);
    }
    return out;
}

TEST(BitInput, PastTheEndReadsZerosAndRunsOutAtTheSecondEmptyFilling) {
    // Two buffers of 0xFF, then nothing: without the zeros, the stale 0xFF
    // bytes of the buffer would be read again as if they were data.
    const size_t bytes = 2 * BitInput::kBufferSize;
    ShortReads source(std::vector<uint8_t>(bytes, 0xFF), 1u << 30);
    auto in = std::make_unique<BitInput>(&source);
    in->startBits();
    auto words = wordsOf(*in, bytes / 4);
    for (uint32_t w : words) ASSERT_EQ(w, 0xFFFFFFFFu);
    EXPECT_FALSE(in->ranOut());
    // The rest of the last filling (32 bytes kept), then one empty filling:
    // not out yet, a stream may end exactly at a filling.
    size_t zerosWithoutRunningOut = 0;
    while (!in->ranOut()) {
        ASSERT_EQ(in->peekBits(), 0u);
        in->skipBits(16);
        in->skipBits(16);
        zerosWithoutRunningOut += 4;
        ASSERT_LT(zerosWithoutRunningOut, 4 * BitInput::kBufferSize);
    }
    EXPECT_GT(zerosWithoutRunningOut, BitInput::kBufferSize - 64);
    EXPECT_EQ(in->peekBits(), 0u);
    EXPECT_GE(in->zerosFed(), 2 * (BitInput::kBufferSize - 32));
}

TEST(BitInput, AShortReadIsPaddedWithZeros) {
    ShortReads source(std::vector<uint8_t>(100, 0x11), 1u << 30);
    auto in = std::make_unique<BitInput>(&source);
    in->startBits();
    auto words = wordsOf(*in, BitInput::kRefillWord - 8);  // within the first filling
    for (size_t i = 0; i < words.size(); ++i) ASSERT_EQ(words[i], i < 25 ? 0x11111111u : 0u) << i;
    EXPECT_EQ(in->zerosFed(), BitInput::kBufferSize - 100);
    EXPECT_FALSE(in->ranOut());
}

}  // namespace
}  // namespace zbx

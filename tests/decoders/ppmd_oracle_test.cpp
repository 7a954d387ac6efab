// The model against the published PPMd var.I (python3-ppmd, Ppmd8 with
// restore method 0), both sides with the published coder (bottom 2^15).
#include "tests/support/ppmd_test_support.h"

namespace zbx::ppmdtest {
namespace {

constexpr uint32_t kMiB = 1u << 20;

struct OracleCase {
    const char* name;
    bool text;
    size_t size;
    uint32_t order;
    uint32_t memory;
    bool exhaustsMemory;  // the model must restart at least once
};

class PpmdOracleTest : public ::testing::TestWithParam<OracleCase> {
  protected:
    void SetUp() override {
        if (!Oracle::available()) GTEST_SKIP() << "python3-ppmd (module ppmd) is not installed";
        const OracleCase& c = GetParam();
        data_ = c.text ? sampleText(c.size) : sampleBinary(c.size);
        ASSERT_EQ(data_.size(), c.size);
    }
    Bytes data_;
};

TEST_P(PpmdOracleTest, DecodesPublishedStreams) {
    const OracleCase& c = GetParam();
    Bytes stream = Oracle::encode(data_, c.order, c.memory);
    uint32_t restarts = 0;
    Bytes decoded = decodePublished(stream, c.order, c.memory, data_.size(), &restarts);
    ASSERT_EQ(decoded.size(), data_.size());
    EXPECT_TRUE(decoded == data_);
    if (c.exhaustsMemory) {
        EXPECT_GE(restarts, 2u) << "the model memory was never exhausted";
    }
}

TEST_P(PpmdOracleTest, EncodesTheSameBytesAsThePublishedEncoder) {
    const OracleCase& c = GetParam();
    Bytes theirs = Oracle::encode(data_, c.order, c.memory);
    Bytes ours = encodePublished(data_, c.order, c.memory, /*endMarker=*/true);
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(ours == theirs);
}

TEST_P(PpmdOracleTest, PublishedDecoderReadsOurStreamWithoutEndMarker) {
    const OracleCase& c = GetParam();
    Bytes ours = encodePublished(data_, c.order, c.memory, /*endMarker=*/false);
    Bytes decoded = Oracle::decode(ours, c.order, c.memory, data_.size());
    ASSERT_EQ(decoded.size(), data_.size());
    EXPECT_TRUE(decoded == data_);
}

const OracleCase kOracleCases[] = {
    {"text_order2_1MiB", true, 400000, 2, kMiB, false},
    {"text_order6_1MiB", true, 600000, 6, kMiB, true},
    {"text_order16_1MiB", true, 600000, 16, kMiB, true},
    {"text_order6_16MiB", true, 300000, 6, 16 * kMiB, false},
    {"binary_order2_1MiB", false, 200000, 2, kMiB, false},
    {"binary_order6_1MiB", false, 300000, 6, kMiB, true},
    {"binary_order16_2MiB", false, 300000, 16, 2 * kMiB, false},
};

INSTANTIATE_TEST_SUITE_P(Published, PpmdOracleTest, ::testing::ValuesIn(kOracleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Orders the published tool cannot run (it stops above 16): round trips of
// the model with the published coder, memory small enough to restart.
TEST(PpmdHighOrder, RoundTripsAtOrders64And255) {
    Bytes text = sampleText(300000);
    Bytes binary = sampleBinary(150000);
    for (uint32_t order : {17u, 64u, 255u}) {
        for (const Bytes* data : {&text, &binary}) {
            uint32_t restartsIn = 0, restartsOut = 0;
            Bytes stream = encodePublished(*data, order, kMiB, false, &restartsIn);
            Bytes back = decodePublished(stream, order, kMiB, data->size(), &restartsOut);
            EXPECT_TRUE(back == *data) << "order " << order;
            EXPECT_EQ(restartsIn, restartsOut);
        }
    }
}

// Long runs of one byte drive binary contexts up to their frequency cap and
// the order fall through every order.
TEST(PpmdHighOrder, RunsAndAlternations) {
    Bytes data(200000, 'a');
    for (size_t i = 100000; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 3 ? 'b' : 0);
    for (uint32_t order : {2u, 6u, 255u}) {
        Bytes stream = encodePublished(data, order, kMiB, false);
        EXPECT_TRUE(decodePublished(stream, order, kMiB, data.size()) == data) << order;
    }
}

}  // namespace
}  // namespace zbx::ppmdtest

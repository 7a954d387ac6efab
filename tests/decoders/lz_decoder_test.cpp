#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "tests/support/lz_test_support.h"
#include "writer/bit_writer.h"
#include "writer/lz_block_writer.h"
#include "writer/lz_encoder.h"

namespace zbx {
namespace {

using test::LzHarness;

std::vector<uint8_t> streamOf(const std::vector<LzOp>& ops, LzBlockOptions options = {}) {
    BitWriter w;
    writeLzBlock(w, ops.data(), ops.size(), kDistanceClasses[0], options, nullptr);
    return w.finish();
}

LzOp literal(uint8_t b) {
    return {LzOpKind::kLiteral, b, 0, 1, 0};
}

TEST(LzDecoder, ByteBackAtTheStartRepeatsTheByteAtTheWritePosition) {
    LzHarness h;
    auto r = h.run(streamOf({literal('a'), {LzOpKind::kByteBack, 0, 0, 1, 0}, literal('b')}), 3,
                   false, false, 1u << 15);
    EXPECT_EQ(r.error, kOk);
    // A fresh window is zeroed, so the byte "0 back" is 0.
    EXPECT_EQ(r.bytes, (std::vector<uint8_t>{'a', 0, 'b'}));
}

TEST(LzDecoder, RepeatLastAtTheStartCopiesNothingButPushesDistanceZero) {
    LzHarness h;
    // 256 (length 0, distance 0), then rep1 (which is 0 now only if 256 pushed
    // a distance: rep list 0,0,0,0 either way), then a rep0 of 3 at distance 0.
    std::vector<LzOp> ops = {literal('q'),
                             {LzOpKind::kRepeatLast, 0, 0, 0, 0},
                             literal('r'),
                             {LzOpKind::kMatch, 0, 0, 3, 2},
                             {LzOpKind::kRep, 0, 0, 4, 2},
                             {LzOpKind::kRepeatLast, 0, 0, 4, 2}};
    auto r = h.run(streamOf(ops), 2 + 3 + 4 + 4, false, false, 1u << 15);
    EXPECT_EQ(r.error, kOk);
    EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()), "qrqrqrqrqrqrq");
}

TEST(LzDecoder, RepMatchFarAwayIsOneByteLonger) {
    // A match at distance 40000 followed by rep0 matches: the decoder's length
    // bonus must be mirrored, or the bytes come out shifted.
    auto base = test::randomBytes(40000);
    std::vector<uint8_t> data = base;
    data.insert(data.end(), base.begin(), base.begin() + 10);
    data.push_back(0x55);
    data.insert(data.end(), base.begin() + 11, base.begin() + 14);
    std::vector<LzOp> ops;
    for (uint8_t b : base) ops.push_back(literal(b));
    ops.push_back({LzOpKind::kMatch, 0, 0, 10, 40000});
    ops.push_back(literal(0x55));
    ops.push_back({LzOpKind::kRep, 0, 0, 3, 40000});
    LzHarness h;
    BitWriter w;
    for (size_t at = 0; at < ops.size(); at += 32767) {
        size_t n = std::min<size_t>(32767, ops.size() - at);
        writeLzBlock(w, ops.data() + at, n, kDistanceClasses[0], {}, nullptr);
    }
    auto r = h.run(w.finish(), data.size(), false, false, 1u << 16);
    EXPECT_EQ(r.error, kOk);
    EXPECT_TRUE(r.bytes == data);
}

// Matches after the window has wrapped: sources at the window end, across
// it, overlapping the target, and farther back than the window; checked
// against a byte-by-byte copy in a ring of the window's size.
TEST(LzDecoder, MatchesAfterTheWindowWrapsCopyFromTheRing) {
    const uint32_t window = 1u << 15;
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        std::vector<LzOp> ops;
        uint64_t x = seed * 0x9E3779B97F4A7C15ull;
        auto next = [&](uint32_t n) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            return uint32_t(x >> 11) % n;
        };
        for (uint32_t i = 0; i < window + 5000; ++i) ops.push_back(literal(uint8_t(next(256))));
        for (int i = 0; i < 6000; ++i) {
            if (next(4) == 0) {
                ops.push_back(literal(uint8_t(next(256))));
                continue;
            }
            const uint32_t far[] = {window, window - 1, window - 300, window + 700, 3 * window};
            uint32_t distance = next(3) == 0 ? far[next(5)] : 1 + next(window);
            ops.push_back({LzOpKind::kMatch, 0, 0, 4 + next(400), distance});
        }
        std::vector<uint8_t> ring(window), expected;
        uint32_t at = 0;
        for (const LzOp& op : ops) {
            for (uint32_t k = 0; k < op.length; ++k) {
                uint8_t b = op.kind == LzOpKind::kLiteral ? op.byte
                                                          : ring[(at - op.distance) & (window - 1)];
                ring[at] = b;
                at = (at + 1) & (window - 1);
                expected.push_back(b);
            }
        }
        BitWriter w;
        for (size_t i = 0; i < ops.size(); i += 30000)
            writeLzBlock(w, ops.data() + i, std::min<size_t>(30000, ops.size() - i),
                         kDistanceClasses[0], {}, nullptr);
        LzHarness h;
        auto r = h.run(w.finish(), expected.size(), false, false, window);
        ASSERT_EQ(r.error, kOk) << seed;
        ASSERT_EQ(r.bytes.size(), expected.size()) << seed;
        EXPECT_TRUE(r.bytes == expected) << seed;
    }
}

// Every symbol form (literals, byte back, repeat last, the four repeat
// distances near and far, matches of 2, 3, 4 to 259 and the long form) in
// every block form (one table, two with thresholds from 0 to past the
// alphabet, low distance bits coded or not, lengths by differences), across
// the window's end; checked against a ring model of the format's state.
struct BlockForm {
    const char* what;
    LzBlockOptions options;
};

LzBlockOptions formOf(int twoTables, int threshold, int lowDist, int byDifferences) {
    LzBlockOptions o;
    o.forceTwoTables = twoTables;
    o.forceThreshold = threshold;
    o.forceLowDistTable = lowDist;
    o.forceByDifferences = byDifferences;
    return o;
}

class EveryForm : public ::testing::TestWithParam<BlockForm> {};

TEST_P(EveryForm, DecodesAsTheRingModel) {
    const uint32_t window = 1u << 15;
    const DistanceClass& dc = kDistanceClasses[0];
    uint64_t x = 0x9E3779B97F4A7C15ull;
    auto next = [&](uint32_t n) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return uint32_t(x >> 11) % n;
    };
    std::vector<uint8_t> ring(window), expected;
    uint32_t at = 0;
    uint32_t rep[4] = {0, 0, 0, 0};
    uint32_t lastRepLength = 0, lastRepDistance = 0, lastDistance = 0;
    auto copy = [&](uint32_t length, uint32_t distance) {
        for (uint32_t k = 0; k < length; ++k) {
            const uint8_t b = ring[(at - distance) & (window - 1)];
            ring[at] = b;
            at = (at + 1) & (window - 1);
            expected.push_back(b);
        }
        rep[3] = rep[2], rep[2] = rep[1], rep[1] = rep[0], rep[0] = distance;
        lastDistance = distance;
    };
    std::vector<LzOp> ops;
    while (expected.size() < 3 * window) {
        const uint32_t kind = expected.size() < 600 ? 0 : next(12);
        if (kind <= 4) {
            const uint8_t b = uint8_t(next(4) == 0 ? next(256) : 'a' + next(6));
            ops.push_back({LzOpKind::kLiteral, b, 0, 1, 0});
            ring[at] = b;
            at = (at + 1) & (window - 1);
            expected.push_back(b);
        } else if (kind == 5) {
            ops.push_back({LzOpKind::kByteBack, 0, 0, 1, 0});
            const uint8_t b = ring[(at - lastDistance) & (window - 1)];
            ring[at] = b;
            at = (at + 1) & (window - 1);
            expected.push_back(b);
        } else if (kind == 6) {
            ops.push_back({LzOpKind::kRepeatLast, 0, 0, lastRepLength, lastRepDistance});
            copy(lastRepLength, lastRepDistance);
        } else if (kind == 7) {
            const uint8_t index = uint8_t(next(4));
            const uint32_t d = rep[index];
            if (d == 0) continue;
            const uint32_t longest = next(8) == 0 ? 700 : 40;
            const uint32_t length = 2 + next(longest);
            ops.push_back({LzOpKind::kRep, 0, index, length, d});
            lastRepLength = length;
            lastRepDistance = d;
            copy(length, d);
        } else {
            // Short forms with their own distance ranges, near distances that
            // overlap the target, and far ones (above 32,767 and the window).
            uint32_t length, d;
            if (kind == 8) {
                length = 2, d = 1 + next(256);
            } else if (kind == 9) {
                length = 3, d = next(2) ? 1 + next(3) : 1 + next(32768);
            } else {
                length = next(16) == 0 ? 257 + next(800) : 4 + next(60);
                const uint32_t far[] = {1, 2, 7, 40000, window - 1, window + 5, 200000};
                d = next(3) == 0 ? far[next(7)] : 1 + next(uint32_t(expected.size()));
            }
            ops.push_back({LzOpKind::kMatch, 0, 0, length, d});
            copy(length, d);
        }
    }
    BitWriter w;
    for (size_t i = 0; i < ops.size(); i += 5000)
        writeLzBlock(w, ops.data() + i, std::min<size_t>(5000, ops.size() - i), dc,
                     GetParam().options, nullptr);
    LzHarness h;
    auto r = h.run(w.finish(), expected.size(), false, false, window);
    ASSERT_EQ(r.error, kOk);
    ASSERT_EQ(r.bytes.size(), expected.size());
    size_t first = 0;
    while (first < expected.size() && r.bytes[first] == expected[first]) ++first;
    EXPECT_EQ(first, expected.size()) << "first wrong byte";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EveryForm,
    ::testing::Values(BlockForm{"one table", formOf(0, -1, 0, 0)},
                      BlockForm{"one table, low bits", formOf(0, -1, 1, 0)},
                      BlockForm{"by differences", formOf(0, -1, 0, 1)},
                      BlockForm{"two tables at 0", formOf(1, 0, 0, -1)},
                      BlockForm{"two tables at 100, low bits", formOf(1, 100, 1, -1)},
                      BlockForm{"two tables at 257", formOf(1, 257, 0, -1)},
                      BlockForm{"two tables at 285", formOf(1, 285, 1, -1)},
                      BlockForm{"two tables past the alphabet", formOf(1, 400, 0, -1)}),
    [](const auto& info) {
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            if (std::isalnum(uint8_t(*c))) name += *c;
        return name;
    });

// Hand-written headers that must fail with 28080 and write nothing.
std::vector<uint8_t> badHeader(int which) {
    BitWriter w;
    w.putBits(0, 1);   // LZ block
    w.putBits(5, 15);  // symbols
    if (which == 0) {  // low-distance table of width 0: all lengths 0
        w.putBits(1, 1);
        w.putBits(0, 4);
    } else {
        w.putBits(0, 1);
    }
    w.putBits(0, 1);   // one table
    if (which == 1) {  // by differences, all zero
        w.putBits(1, 1);
        w.putBits(0, 4);
        for (int i = 0; i < 400; ++i) w.putBits(0, 1);
    } else if (which == 2) {  // by differences, a length below 0
        w.putBits(1, 1);
        w.putBits(0, 4);
        w.putBits(12, 4);
    } else if (which == 3) {  // pre-code: symbol 16 first
        w.putBits(0, 1);
        for (int i = 0; i < 19; ++i) w.putBits(i == 16 || i == 0 ? 1 : 0, 4);
        w.putBits(1, 1);  // code of 16 is "1"
        w.putBits(0, 2);
    } else if (which == 4) {  // pre-code lengths above 7
        w.putBits(0, 1);
        for (int i = 0; i < 19; ++i) w.putBits(i < 2 ? 8 : 0, 4);
    }
    for (int i = 0; i < 64; ++i) w.putBits(0, 32);
    return w.finish();
}

class BadHeaders : public ::testing::TestWithParam<int> {};

TEST_P(BadHeaders, EndWithDamagedAndNoOutput) {
    LzHarness h;
    auto r = h.run(badHeader(GetParam()), 100, false, false, 1u << 15);
    EXPECT_EQ(r.error, kErrDamaged);
    EXPECT_EQ(h.state.failure, kFailureCodeLengths);
    EXPECT_TRUE(r.bytes.empty());
    ASSERT_FALSE(h.engine.deltas.empty());  // the final report still runs
}

INSTANTIATE_TEST_SUITE_P(Cases, BadHeaders, ::testing::Values(0, 1, 2, 3, 4));

TEST(LzDecoder, DistanceSlotOutsideTheClassIsDamage) {
    // Slot 49 exists for a 4 MiB window (52 slots) but not for 1 MiB (48).
    std::vector<LzOp> ops = {literal('a'), {LzOpKind::kMatch, 0, 0, 4, 3500000}};
    BitWriter w;
    writeLzBlock(w, ops.data(), ops.size(), kDistanceClasses[2], {}, nullptr);
    auto packed = w.finish();
    LzHarness h;
    auto good = h.run(packed, 5, false, false, 4u << 20);
    EXPECT_EQ(good.error, kOk);
    EXPECT_EQ(good.bytes.size(), 5u);
    EXPECT_EQ(h.state.failure, kFailureNone);
    auto bad = h.run(packed, 5, false, false, 1u << 20);
    EXPECT_EQ(bad.error, kErrDamaged);
    EXPECT_EQ(h.state.failure, kFailureDistanceSlot);
    EXPECT_TRUE(bad.bytes.empty());  // the last flush is skipped after 28080
}

TEST(LzDecoder, ProgressEvery32KiBForOneMebibyteAndCancelFlushes) {
    auto data = test::randomBytes(1u << 20);
    EncoderSettings s;
    s.method = 1;
    std::string error;
    auto enc = makeLzEncoder(s, error);
    EncodedEntry e;
    ASSERT_TRUE(enc->encode(data.data(), data.size(), "x", false, e, error));
    LzHarness h;
    auto r = h.run(e, data.size(), false);
    ASSERT_EQ(r.error, kOk);
    uint64_t total = 0;
    for (size_t i = 0; i < h.engine.deltas.size(); ++i) {
        if (i + 1 < h.engine.deltas.size()) {
            EXPECT_GE(h.engine.deltas[i], 32768);
            EXPECT_LT(h.engine.deltas[i], 32768 + 16640);
        }
        total += uint64_t(h.engine.deltas[i]);
    }
    EXPECT_EQ(total, data.size());
    EXPECT_EQ(h.state.progressTotal, data.size());

    h.engine.stopAtReport = 2;
    auto stopped = h.run(e, data.size(), false);
    EXPECT_EQ(stopped.error, kErrCancelled);
    EXPECT_GE(stopped.bytes.size(), 3u * 32768);
    EXPECT_LT(stopped.bytes.size(), data.size());
    EXPECT_EQ(h.engine.deltas.size(), 4u);  // three steps, then the final report
}

TEST(LzDecoder, EmptyEntryReadsItsFilterHeaderAndReportsOnce) {
    std::vector<uint8_t> packed = {0, 0, 0, 0x02};  // flags 0x0002 (bytes 3,2,1,0 order)
    LzHarness h;
    auto r = h.run(packed, 0, true, false, 1u << 15);
    EXPECT_EQ(r.error, kOk);
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_EQ(h.state.filterFlags, 2u);
    ASSERT_EQ(h.engine.deltas.size(), 1u);
    EXPECT_EQ(h.engine.deltas[0], 0);
}

TEST(LzDecoder, FirstEntryIgnoresContinueAndSizeChangeOnContinueIsDamage) {
    auto data = test::textSample(5000);
    EncoderSettings s;
    s.method = 2;
    s.windowSize = 1u << 15;
    std::string error;
    auto enc = makeLzEncoder(s, error);
    EncodedEntry e;
    ASSERT_TRUE(enc->encode(data.data(), data.size(), "x", false, e, error));
    LzHarness h;
    EXPECT_EQ(h.run(e, data.size(), true).bytes, data);
    auto r = h.run(e.packed, data.size(), false, true, 1u << 16);
    EXPECT_EQ(r.error, kErrDamaged);
    EXPECT_EQ(h.state.failure, kFailureWindowChange);
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_EQ(h.run(e, data.size(), false).bytes, data);  // a fresh window is fine again
}

TEST(LzDecoder, EndlessStepsThatProduceNothingAreDamage) {
    // Symbol 256 before any repeat match copies 0 bytes; a stream of nothing
    // else must not keep the decoder busy for ever.
    std::vector<LzOp> ops(32767, LzOp{LzOpKind::kRepeatLast, 0, 0, 0, 0});
    BitWriter w;
    for (int b = 0; b < 3; ++b)
        writeLzBlock(w, ops.data(), ops.size(), kDistanceClasses[0], {}, nullptr);
    LzHarness h;
    auto r = h.run(w.finish(), 10, false, false, 1u << 15);
    EXPECT_EQ(r.error, kErrDamaged);
    EXPECT_EQ(h.state.failure, kFailureEmptySteps);
    EXPECT_TRUE(r.bytes.empty());
}

TEST(LzDecoder, DataThatRunsOutInAnEndlessBlockIsDamage) {
    // A block count of 0 never ends; past the data the input reads zeros,
    // the code of 'a' here. The declared size is far beyond what the input
    // can give, so only running out can end the entry.
    std::vector<LzOp> ops;
    for (int i = 0; i < 2000; ++i) ops.push_back(literal(i % 2 ? 'b' : 'a'));
    std::vector<uint8_t> packed = streamOf(ops);
    // The first word, from bit 31 down: the block bit, then the count.
    uint32_t first;
    std::memcpy(&first, packed.data(), 4);
    first &= ~(0x7FFFu << 16);
    std::memcpy(packed.data(), &first, 4);
    LzHarness h;
    auto r = h.run(packed, 100u << 20, false, false, 1u << 15);
    EXPECT_EQ(r.error, kErrDamaged);
    EXPECT_EQ(h.state.failure, kFailureInputRanOut);
    EXPECT_LT(r.bytes.size(), 1u << 20);  // it stopped soon after the data
}

// Garbage must end in an error or a wrong CRC, never in a crash (run this
// under the sanitizers).
TEST(LzDecoder, GarbageStreamsAreSafe) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        auto junk = test::randomBytes(64 + seed * 13, seed);
        if (seed % 3 == 0) junk[0] &= 0x7F;  // LZ block header
        if (seed % 3 == 1) junk[3] |= 0x80;  // multimedia block
        LzHarness h;
        auto r = h.run(junk, 5000 + seed * 31, seed % 2 == 0, seed % 5 == 0, 1u << 15);
        if (r.error == kOk) {
            EXPECT_GE(r.bytes.size(), 5000u + seed * 31);
        }
    }
}

TEST(LzDecoder, TruncatedStreamsAreSafe) {
    auto data = test::textSample(200000);
    EncoderSettings s;
    s.method = 3;
    std::string error;
    auto enc = makeLzEncoder(s, error);
    EncodedEntry e;
    ASSERT_TRUE(enc->encode(data.data(), data.size(), "x", false, e, error));
    for (size_t cut :
         {size_t(0), size_t(3), size_t(100), e.packed.size() / 2, e.packed.size() - 4}) {
        std::vector<uint8_t> part(e.packed.begin(), e.packed.begin() + cut);
        LzHarness h;
        auto r = h.run(part, data.size(), false, false, 1u << (15 + e.windowSelector));
        if (r.error == kOk) {
            EXPECT_NE(r.crc, test::crcOf(data)) << cut;
        }
    }
}

}  // namespace
}  // namespace zbx

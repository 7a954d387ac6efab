// The decoder's loop keeps the coder in registers and its own compact
// literal counts; here a plain decoder built from the frame's RangeDecoder,
// BitModel, FrequencyModel and ByteModel, step by step as the format reads,
// must give the same bytes and the same error on good, damaged and random
// streams.
#include <gtest/gtest.h>

#include "decoders/adaptive_models.h"
#include "decoders/decoder_api.h"
#include "decoders/range_lz_coder.h"
#include "decoders/window_size.h"
#include "tests/support/range_lz_harness.h"
#include "tests/support/range_lz_samples.h"
#include "writer/range_lz_encoder.h"

namespace zbx::test {
namespace {

using namespace rangelz;

// What the plain decoder produced: every byte in order, including any past the requested size, and
// the error it ended with.
struct Reference {
    std::vector<uint8_t> bytes;
    EngineError error;
};

// Decodes one entry as a new window of the declared size. Each pass of the loop reads one step, a
// literal, a single byte, a repeated match or a new match, and then updates the step history that
// selects the models for the next one.
Reference referenceDecode(const std::vector<uint8_t>& packed, uint64_t size, uint32_t declared) {
    MemorySource source;
    source.load(packed);
    BitInput bits(&source);
    RecordingEngine engine;
    EntryDecodeState state{};
    RangeDecoder rc(&bits);
    EngineLink* e = &engine;

    std::vector<ByteModel> literalsA(256), literalsB(256);
    for (auto& m : literalsA) m.create(&rc, e, 1, 511);
    for (auto& m : literalsB) m.create(&rc, e, 2, 511);
    // The indexes combine the last two step kinds, each 0 to 3, and for isMatch also the low two
    // bits of the output count. The largest are 16*3 + 4*3 + 3 = 63 and 4*3 + 3 = 15, which fill
    // the arrays exactly.
    BitModel isMatch[64], isRep[16];
    for (auto& m : isMatch) m.create(&rc, e, 8, 1023);
    for (auto& m : isRep) m.create(&rc, e, 8, 1023);
    FrequencyModel repKind[4], lengthSlot[4], repLengthSlot[4], distSlot[4], align;
    FrequencyModel lengthExtra[4][kExtraSlotCount], repLengthExtra[4][kExtraSlotCount];
    for (uint32_t s = 0; s < 4; ++s) {
        repKind[s].create(&rc, e, 6, 4, 1023);
        lengthSlot[s].create(&rc, e, kLengthSlots, 8, 1023);
        repLengthSlot[s].create(&rc, e, kLengthSlots, 8, 1023);
        distSlot[s].create(&rc, e, kDistanceSlots, 4, 1023);
        // Only slots from kFirstExtraSlot on have an extra model, so index k belongs to slot k +
        // kFirstExtraSlot; the length reader below subtracts the same offset.
        for (uint32_t k = 0; k < kExtraSlotCount; ++k) {
            uint32_t slot = k + kFirstExtraSlot;
            lengthExtra[s][k].create(&rc, e, kLengthExtraSymbols[slot], kLengthExtraIncrement[slot],
                                     kLengthExtraLimit);
            repLengthExtra[s][k].create(&rc, e, kLengthExtraSymbols[slot],
                                        kLengthExtraIncrement[slot], kLengthExtraLimit);
        }
    }
    align.create(&rc, e, kAlignSymbols, 4, 1023);

    // The window the decoder allocates for this reach, zeroed.
    std::vector<uint8_t> window(windowBytesFor(declared, size), 0);
    // Wrapping with a mask works only when the window size is a power of two.
    const uint32_t mask = uint32_t(window.size()) - 1;
    uint32_t position = 0;
    Reference out;
    // Each byte goes to the window, where later bytes may overwrite it, and to the output, which
    // keeps everything.
    auto put = [&](uint8_t b) {
        window[position] = b;
        position = (position + 1) & mask;
        out.bytes.push_back(b);
    };
    // Distance 1 is the byte written last. The unsigned subtraction may wrap below zero, and the
    // mask brings it back inside: at position 0, distance 1 reads the last byte of the window,
    // which is zero until written.
    auto back = [&](uint32_t distance) { return window[(position - distance) & mask]; };
    // Copying byte by byte lets source and target overlap: length 5 at distance 1 repeats the last
    // byte five times.
    auto copy = [&](uint32_t length, uint32_t distance) {
        while (length--) put(back(distance));
    };
    // Reads a length as slot, then extra symbol, then escape bits. The escape is tested on the
    // finished sum, so only a length of exactly kEscapeLength is followed by kEscapeBits direct
    // bits.
    auto length = [&](FrequencyModel* slots, FrequencyModel* extras) {
        uint32_t slot = slots->decode();
        uint32_t n = kLengthBase[slot];
        if (slot >= kFirstExtraSlot) n += extras[slot - kFirstExtraSlot].decode();
        if (n == kEscapeLength) n += rc.directBits(kEscapeBits);
        return n;
    };

    bits.startBits();
    rc.start();
    // state7 is the kind of the last step: 0 literal, 1 new match, 2 repeated match, 3 single
    // byte; previous is the kind before it. A repLength of 0 means that no match has been repeated
    // yet.
    uint32_t state7 = 0, previous = 0, context = 0, repLength = 0, repDistance = 0;
    // reps and repDistance hold the distance minus one, while last holds the distance itself;
    // hence the + 1 wherever last is set from them.
    uint32_t reps[4] = {0, 0, 0, 0};
    uint32_t last = 1, emptySteps = 0;
    uint64_t produced = 0;
    // The size is tested only between steps, so a final match is copied whole and the output can
    // exceed the size.
    while (produced < size && engine.error() == kOk) {
        if (inputRanOut(bits, state)) {
            engine.setError(kErrDamaged);
            break;
        }
        const uint32_t s = state7;
        uint32_t next, k;
        // With previous 1, s 0 and 6 bytes produced, the index is 16 + 0 + 2 = 18.
        if (isMatch[16 * previous + 4 * s + uint32_t(produced & 3)].decode() == 0) {
            uint32_t b = (s == 0 ? literalsA : literalsB)[context].decodeByte();
            put(uint8_t(b));
            context = b;
            next = 0;
            k = 1;
        } else if (isRep[4 * previous + s].decode()) {
            uint32_t kind = repKind[s].decode();
            // The single byte comes from the distance used last and leaves that distance, the
            // recent ones and the remembered repeat unchanged.
            if (kind == 4) {
                put(back(last));
                next = 3;
                k = 1;
            } else if (kind == 5) {
                k = repLength;
                // An empty repeat adds nothing to produced, so the loop could go on without end.
                // The count covers the whole entry and is not reset by other steps.
                if (k == 0 && ++emptySteps > kMostEmptySteps) {
                    engine.setError(kErrDamaged);
                    break;
                }
                last = repDistance + 1;
                copy(k, last);
                next = 2;
            } else {
                k = length(&repLengthSlot[s], repLengthExtra[s]);
                uint32_t d = reps[kind];
                // Moves the chosen distance to the front and keeps the order of the others: kind 2
                // turns 10, 20, 30, 40 into 30, 10, 20, 40.
                for (uint32_t i = kind; i > 0; --i) reps[i] = reps[i - 1];
                reps[0] = d;
                repLength = k;
                repDistance = d;
                last = d + 1;
                copy(k, last);
                next = 2;
            }
            // The next literal's context is the byte at the last distance from the new position,
            // which is the byte just written only when that distance is 1.
            context = back(last);
        } else {
            k = length(&lengthSlot[s], lengthExtra[s]);
            // Lengths of 5 and more share one distance model.
            uint32_t slot = distSlot[distanceContext(k < 5 ? k : 5)].decode();
            uint32_t extra = distanceExtraBits(slot);
            uint32_t d = kDistanceBase.base[slot];
            // High extra bits come first as direct bits, then the low kAlignBits as one modelled
            // symbol. Swapping the two reads would desynchronize the coder.
            if (extra >= kAlignBits) {
                d += rc.directBits(extra - kAlignBits) << kAlignBits;
                d += align.decode();
            } else {
                d += rc.directBits(extra);
            }
            // A new match pushes out the oldest distance without looking for duplicates. It leaves
            // repLength and repDistance alone, so a later kind 5 still repeats the last match
            // coded through kinds 0 to 3.
            reps[3] = reps[2];
            reps[2] = reps[1];
            reps[1] = reps[0];
            reps[0] = d;
            last = d + 1;
            copy(k, last);
            next = 1;
            context = back(last);
        }
        previous = s;
        state7 = next;
        produced += k;
    }
    out.error = engine.error();
    return out;
}

// A fresh decoder each time: a window keeps its bytes from entry to entry,
// and damaged distances may reach back into them.
DecodeResult expectSameAsReference(const std::vector<uint8_t>& packed, uint64_t size,
                                   uint32_t window, const std::string& what) {
    RangeLzRig rig;
    DecodeResult fast = rig.decode(packed, size, window, false);
    Reference ref = referenceDecode(packed, size, window);
    EXPECT_EQ(fast.error, ref.error) << what;
    // Both write every byte they produced (a window that wrapped past the
    // end can leave the tail of a last long match unwritten).
    EXPECT_LE(fast.bytes.size(), ref.bytes.size()) << what;
    // The expectation above does not stop the function, and comparing a longer result would read
    // past the end of the reference bytes.
    if (fast.bytes.size() > ref.bytes.size()) return fast;
    EXPECT_LE(ref.bytes.size() - fast.bytes.size(), kMaxLength) << what;
    EXPECT_TRUE(std::equal(fast.bytes.begin(), fast.bytes.end(), ref.bytes.begin())) << what;
    return fast;
}

// Compresses at the given level and returns the window size the encoder chose: selector 0 means 32
// KiB, selector 3 means 256 KiB.
std::vector<uint8_t> pack(const std::vector<uint8_t>& data, int level, uint32_t* window) {
    EncoderSettings settings;
    settings.method = 7;
    settings.level = level;
    rangelz::RangeLzEncoder encoder(settings);
    EncodedEntry out;
    std::string error;
    EXPECT_TRUE(encoder.encode(data.data(), data.size(), "x", false, out, error));
    *window = 1u << (15 + out.windowSelector);
    return out.packed;
}

TEST(ReferenceDecodeTest, GoodStreamsDecodeAlike) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        int level;
    } cases[] = {
        {"text", textLike(300000, 1), 9},
        {"records", recordLike(200000, 2), 5},
        {"random", randomBytes(70000, 3), 9},  // literals that halve their counts
        {"runs", std::vector<uint8_t>(100000, 'a'), 1},
    };
    for (const Case& c : cases) {
        uint32_t window = 0;
        std::vector<uint8_t> packed = pack(c.data, c.level, &window);
        DecodeResult fast = expectSameAsReference(packed, c.data.size(), window, c.name);
        // Agreement alone would also hold if both decoders were wrong in the same way, so the
        // result is checked against the source as well.
        EXPECT_EQ(fast.bytes, c.data) << c.name;
    }
}

TEST(ReferenceDecodeTest, DamagedStreamsDecodeAlike) {
    std::vector<uint8_t> data = textLike(120000, 5);
    uint32_t window = 0;
    std::vector<uint8_t> packed = pack(data, 7, &window);
    for (uint32_t i = 0; i < 48; ++i) {
        std::vector<uint8_t> bad = packed;
        // One bit is flipped in a fresh copy each time. The stride spreads the hits over the
        // stream, starting at byte 13 when it is that long, and the bit number cycles through 0 to
        // 7.
        bad[(i * 7919 + 13) % bad.size()] ^= uint8_t(1u << (i % 8));
        expectSameAsReference(bad, data.size(), window, "flip " + std::to_string(i));
    }
    for (uint32_t seed = 0; seed < 48; ++seed) {
        std::vector<uint8_t> junk = randomBytes(2000 + seed * 61, seed + 100);
        // Outputs run from 50,000 to 96,859 bytes, so the declared window is smaller than the
        // output for odd seeds and larger for even ones.
        expectSameAsReference(junk, 50000 + seed * 997, seed % 2 ? 1u << 15 : 1u << 20,
                              "junk " + std::to_string(seed));
    }
}

// The reciprocal division against the hardware's on the cases that decide a
// floor: either side of every multiple the range can take, and the ends.
TEST(ReferenceDecodeTest, TotalDivisorDividesExactly) {
    static TotalDivisor divisor;
    // The table must be filled before the first divide().
    divisor.fill();
    for (uint32_t d = 2; d <= TotalDivisor::kLargest + 8; ++d) {
        for (uint32_t x : {0u, 1u, d - 1, d, d + 1, 0xFFFFFFFFu, 0xFFFFFFFFu - d, 0x80000000u}) {
            ASSERT_EQ(divisor.divide(x, d), x / d) << x << " / " << d;
        }
        // Starts at the largest quotient that fits and shrinks by an eighth, rounding down, so
        // small quotients are all visited: 8, 7, 6 and so on to 1, after which 1 * 7 / 8 gives 0
        // and ends the loop.
        for (uint64_t q = 0xFFFFFFFFu / d; q > 0; q = q * 7 / 8) {
            uint32_t x = uint32_t(q * d);
            ASSERT_EQ(divisor.divide(x, d), q) << x << " / " << d;
            ASSERT_EQ(divisor.divide(x - 1, d), q - 1) << x - 1 << " / " << d;
            // The top of the last quotient's range may not fit in 32 bits. For d = 10, q =
            // 429496729 gives 4294967290 + 9, which is over the limit and is skipped.
            if (q * d + d - 1 <= 0xFFFFFFFFu) {
                ASSERT_EQ(divisor.divide(x + d - 1, d), q) << x + d - 1 << " / " << d;
            }
        }
    }
}

}  // namespace
}  // namespace zbx::test

/*
 * Checks a ring of history bytes that putByte and copyMatch fill and that flush empties, on
 * request or when the write position reaches the end. The fixture links the window to an engine
 * and an entry state, sets a capture function in place of real output and prepares the window
 * before the first byte goes in. The captured pieces show both the bytes and where they were cut.
 * The engine carries the error and the no-write switch, while the state carries the CRC, the
 * unpacked size and the bytes left to write.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "decoders/decode_window.h"
#include "decoders/window_size.h"
#include "tests/support/lz_test_support.h"

namespace zbx {
namespace {

// The window is handed the addresses of the engine, the state and the fixture itself, so a fixture
// must stay where it was built. Members are destroyed in reverse order, so the window goes before
// the engine and state it is linked to.
struct WindowFixture {
    WindowFixture(uint32_t size = 1u << 15) {
        window = std::make_unique<DecodeWindow>();
        window->link(&engine, &state);
        window->setCapture(
            [](void* self, const uint8_t* b, uint32_t n) {
                auto* f = static_cast<WindowFixture*>(self);
                // The bytes are copied because the ring is overwritten on its next lap. Returning
                // n reports a full write; a smaller count is taken as a failed one.
                f->pieces.push_back(std::vector<uint8_t>(b, b + n));
                return int32_t(n);
            },
            this);
        state.crc = 0xFFFFFFFFu;
        state.writeLeft = 1 << 30;
        window->filters.clearForEntry();
        EXPECT_TRUE(window->prepare(false, size));
    }
    std::vector<uint8_t> all() const {
        std::vector<uint8_t> v;
        for (auto& p : pieces) v.insert(v.end(), p.begin(), p.end());
        return v;
    }
    test::TestEngine engine;
    EntryDecodeState state{};
    std::unique_ptr<DecodeWindow> window;
    std::vector<std::vector<uint8_t>> pieces;
};

TEST(DecodeWindow, OverlappingCopiesRepeatTheLastBytes) {
    WindowFixture f;
    f.window->putByte(0x61);
    // The length comes first, then the distance. At distance 1 each copied byte is the source of
    // the next, which gives five more 0x61.
    f.window->copyMatch(5, 1);
    f.window->putByte(0x61);
    f.window->putByte(0x62);
    f.window->copyMatch(6, 2);
    f.window->flush();
    EXPECT_EQ(f.all(), (std::vector<uint8_t>{0x61, 0x61, 0x61, 0x61, 0x61, 0x61, 0x61, 0x62, 0x61,
                                             0x62, 0x61, 0x62, 0x61, 0x62}));
}

// Every short distance and length, overlapping or not, against a byte-wise
// copy; in the second lap the bytes just past each match are history that
// a later match reads, so a copy must not write beyond its end.
TEST(DecodeWindow, CopiesMatchAByteWiseReferenceAndWriteNothingPastTheEnd) {
    for (bool secondLap : {false, true}) {
        WindowFixture f;
        // In the second lap 35,768 bytes go in first, so writing resumes at position 3,000 with
        // old data ahead of it instead of zeros.
        std::vector<uint8_t> model = test::randomBytes(secondLap ? 32768 + 3000 : 3000);
        for (uint8_t b : model) f.window->putByte(b);
        // Before the first byte the window holds zeros.
        auto back = [&model](uint32_t d) {
            return model.size() >= d ? model[model.size() - d] : 0;
        };
        for (uint32_t distance = 1; distance <= 40; ++distance) {
            for (uint32_t length = 1; length <= 70; ++length) {
                f.window->copyMatch(length, distance);
                // back() looks at the model as it grows, so a distance shorter than the length
                // repeats bytes written by this same match.
                for (uint32_t i = 0; i < length; ++i) model.push_back(back(distance));
                // A far match that reads the window's bytes just ahead.
                f.window->copyMatch(3, 32768 - 3);
                // In a ring of 32,768 bytes, going back 32,765 from position p lands on p + 3, so
                // bytes p + 3 to p + 5 must still be those of the previous lap.
                for (uint32_t i = 0; i < 3; ++i) model.push_back(back(32768 - 3));
            }
        }
        f.window->flush();
        ASSERT_EQ(f.all(), model) << "second lap " << secondLap;
    }
}

TEST(DecodeWindow, CopyAcrossTheEndFlushesExactlyToTheEnd) {
    WindowFixture f;
    auto data = test::randomBytes(32760);
    for (uint8_t b : data) f.window->putByte(b);
    f.window->copyMatch(20, 1000);  // 8 bytes to the end, 12 after the wrap
    // No flush has been called yet: this piece came out by itself when the copy filled the last 8
    // bytes of the window.
    ASSERT_EQ(f.pieces.size(), 1u);
    EXPECT_EQ(f.pieces[0].size(), 32768u);
    EXPECT_EQ(f.window->position(), 12u);
    f.window->flush();
    ASSERT_EQ(f.pieces.size(), 2u);
    EXPECT_EQ(f.pieces[1].size(), 12u);
    for (int i = 0; i < 20; ++i) {
        uint8_t expect = data[32760 - 1000 + i];
        // The first 8 bytes of the match close the first piece and the other 12 open the second.
        uint8_t got = i < 8 ? f.pieces[0][32760 + i] : f.pieces[1][i - 8];
        EXPECT_EQ(got, expect) << i;
    }
}

TEST(DecodeWindow, LongDistancesWrapAndDistanceZeroKeepsTheByte) {
    WindowFixture f;
    auto data = test::randomBytes(40000);
    for (uint8_t b : data) f.window->putByte(b);
    // Distances are taken modulo the window size: 32,773 - 32,768 = 5.
    f.window->copyMatch(3, 32768 + 5);  // same as distance 5
    f.window->copyMatch(2, 0);          // the byte already at the write position
    f.window->flush();
    auto out = f.all();
    // 40,000 single bytes, 3 from the first match and 2 from the second.
    ASSERT_EQ(out.size(), 40005u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out[40000 + i], out[40000 + i - 5]);
    // Distance 0 reads what the window held one lap ago.
    EXPECT_EQ(out[40003], data[40003 - 32768]);
}

// The 70,000 bytes pass the window's end twice and leave 4,464 for the last flush, so the CRC has
// to carry on across flushes, whether or not the pieces are handed out.
TEST(DecodeWindow, NoWriteStillKeepsTheCrc) {
    auto data = test::textSample(70000);
    uint32_t crcs[2];
    for (int noWrite = 0; noWrite < 2; ++noWrite) {
        WindowFixture f;
        f.engine.noWrite_ = noWrite != 0;
        for (uint8_t b : data) f.window->putByte(b);
        f.window->flush();
        crcs[noWrite] = f.state.crc;
        EXPECT_EQ(f.pieces.empty(), noWrite != 0);
    }
    EXPECT_EQ(crcs[0], crcs[1]);
    EXPECT_EQ(crcs[0], test::crcOf(data));
}

TEST(DecodeWindow, ShortWriteSetsTheErrorAndLeavesTheCrc) {
    WindowFixture f;
    // With one byte pending this reports 0 written, one short of what was asked. The CRC must then
    // keep its starting value.
    f.window->setCapture([](void*, const uint8_t*, uint32_t n) { return int32_t(n) - 1; }, nullptr);
    f.window->putByte(1);
    f.window->flush();
    EXPECT_EQ(f.engine.error(), kErrWriteFailed);
    EXPECT_EQ(f.state.crc, 0xFFFFFFFFu);
}

TEST(DecodeWindow, ContinuedWindowCannotChangeItsSize) {
    WindowFixture f;
    EXPECT_FALSE(f.window->prepare(true, 1u << 16));
    EXPECT_EQ(f.engine.error(), kErrDamaged);
    // Cleared so that nothing of the refused call carries over into the next prepare.
    f.engine.error_ = kOk;
    // The size given is only an upper bound. An entry of 1 MiB reaches past 65,536 bytes, so the
    // whole declared window is allocated.
    f.state.unpackedSize = 1u << 20;
    EXPECT_TRUE(f.window->prepare(false, 1u << 16));
    EXPECT_EQ(f.window->size(), 1u << 16);
}

// The result is a power of two above the reach, at least 32,768 and at most the declared size. A
// reach of 100,000 gives 131,072, but a reach of 65,536 under a declared 65,536 stays at 65,536.
TEST(DecodeWindow, AllocatesWhatTheDataCanReach) {
    struct Row {
        uint32_t declared;
        uint64_t reach;
        uint32_t size;
    };
    const Row rows[] = {
        {1u << 30, 0, 32768},       {1u << 30, 20000, 32768},
        {1u << 30, 32767, 32768},   {1u << 30, 32768, 65536},  // kept above the reach
        {1u << 30, 100000, 131072}, {65536, 65535, 65536},
        {65536, 65536, 65536},      {65536, uint64_t(1) << 40, 65536},
        {32768, 0, 32768},          {1u << 30, (1u << 30) - 1, 1u << 30},
    };
    for (const Row& r : rows) EXPECT_EQ(windowBytesFor(r.declared, r.reach), r.size) << r.reach;
}

TEST(DecodeWindow, GrowsInASolidRunAndKeepsItsBytes) {
    WindowFixture f;
    f.state.unpackedSize = 30000;
    ASSERT_TRUE(f.window->prepare(false, 1u << 30));
    EXPECT_EQ(f.window->size(), 32768u);
    for (uint32_t i = 0; i < 30000; ++i) f.window->putByte(uint8_t(i * 7));
    f.window->flush();
    ASSERT_TRUE(f.window->prepare(true, 1u << 30));  // the run reaches 60,000 bytes
    EXPECT_EQ(f.window->size(), 65536u);
    EXPECT_EQ(f.window->position(), 30000u);
    // Distance 30,000 from position 30,000 reads the run's first four bytes, which are right only
    // if growing kept the old contents in place.
    f.window->copyMatch(4, 30000);
    f.window->flush();
    std::vector<uint8_t> all = f.all();
    ASSERT_EQ(all.size(), 30004u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(all[30000 + i], uint8_t(i * 7));
    // The run's window may not change its declared size.
    EXPECT_FALSE(f.window->prepare(true, 1u << 29));
    // The comparison is with the declared size, not the allocated one: 1 << 29 is refused although
    // only 65,536 bytes are in use.
    EXPECT_EQ(f.engine.error(), kErrDamaged);
}

TEST(DecodeWindow, WriteLeftStopsFlushesButAPieceIsNotCut) {
    WindowFixture f;
    f.state.writeLeft = 3;
    for (int i = 0; i < 10; ++i) f.window->putByte(uint8_t(i));
    f.window->flush();
    f.window->putByte(99);
    f.window->flush();
    ASSERT_EQ(f.pieces.size(), 1u);
    EXPECT_EQ(f.pieces[0].size(), 10u);
    // The limit is tested before a piece, not within it: with 3 left all 10 bytes go out, 3 - 10 =
    // -7, and the flush of byte 99 then delivers nothing.
    EXPECT_EQ(f.state.writeLeft, -7);
}

}  // namespace
}  // namespace zbx

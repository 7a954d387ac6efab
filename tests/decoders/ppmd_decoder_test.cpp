// The method 6 decoder through its engine interface: stream header, chunks,
// continuation, filters, output and every failure path.
#include "decoders/output_filters.h"
#include "tests/support/ppmd_test_support.h"
#include "writer/bit_writer.h"
#include "writer/ppmd_encoder.h"

namespace zbx::ppmdtest {
namespace {

constexpr uint32_t kMiB = 1u << 20;
constexpr uint32_t kChunk = PpmdDecoder::kChunkSize;

// Writes method 6 streams by hand, with a model of its own that mirrors the
// decoder's (so headers the compressor never writes can be tried).
class StreamBuilder {
  public:
    explicit StreamBuilder(PpmdModel& model, const Bytes& filterHeader = {}) : model_(model) {
        // The filter header goes out as plain bytes ahead of the range coder, which writes into
        // the same bits_. Bytes put there later would land among the coded ones.
        for (uint8_t b : filterHeader) bits_.putByte(b);
        rc_.start();
    }
    // Writes a 0 bit, 8 bits of order and 10 bits of memory, then brings model_ to the state the
    // decoder should reach from them. Order 2 and up with some memory allocates and starts anew;
    // order 0 or 1 goes on with an existing arena. Other combinations write the header and leave
    // the model alone, which is what the bad header tests rely on.
    StreamBuilder& fresh(uint32_t order, uint32_t memoryMiB) {
        rc_.directBits(0, 1);
        rc_.directBits(order, 8);
        rc_.directBits(memoryMiB, 10);
        if (order >= 2 && memoryMiB > 0) {
            EXPECT_TRUE(model_.allocate(memoryMiB * kMiB));
            model_.start(order);
        } else if (order < 2 && model_.hasArena()) {
            model_.restartSolid();
        }
        return *this;
    }
    // A single 1 bit replaces order and memory; model_ keeps what the previous entry taught it.
    StreamBuilder& continued() {
        rc_.directBits(1, 1);
        return *this;
    }
    StreamBuilder& symbols(const Bytes& data) {
        for (uint8_t b : data) ppmdEncodeSymbol(model_, rc_, b);
        return *this;
    }
    StreamBuilder& endMarker() {
        ppmdEncodeSymbol(model_, rc_, -1);
        return *this;
    }
    // flush must come before bits_ is finished, so that what the range coder still holds reaches
    // the stream.
    Bytes finish() {
        rc_.flush();
        return bits_.finish();
    }

  private:
    // A reference, so that builders created one after another can share a model; this is how the
    // tests write an entry and its continuation.
    PpmdModel& model_;
    BitWriter bits_;
    // Declared after bits_, whose address it takes and writes through.
    RangeEncoderT<1u << 16> rc_{&bits_};
};

// With continueState the encoder goes on from its previous entry, so the same encoder object must
// be passed again. The filter header flag travels outside the packed bytes and has to be handed to
// decode separately.
Bytes compress(PpmdEncoder& encoder, const Bytes& data, bool continueState,
               bool* hasFilterHeader = nullptr) {
    EncodedEntry entry;
    std::string error;
    EXPECT_TRUE(encoder.encode(data.data(), data.size(), "a.txt", continueState, entry, error))
        << error;
    EXPECT_EQ(entry.method, 6u);
    if (hasFilterHeader) *hasFilterHeader = entry.hasFilterHeader;
    return entry.packed;
}

struct RoundTripCase {
    uint32_t order;
    uint32_t memoryMiB;
    bool text;
};

class PpmdRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(PpmdRoundTrip, DecodesWhatTheCompressorWrote) {
    const RoundTripCase& c = GetParam();
    Bytes data = c.text ? sampleText(300000) : sampleBinary(300000);
    EncoderSettings settings;
    settings.method = 6;
    settings.ppmOrder = c.order;
    settings.ppmMemoryMiB = c.memoryMiB;
    PpmdEncoder encoder(settings);
    bool filtered = false;
    Bytes packed = compress(encoder, data, false, &filtered);

    PpmdPass pass;
    auto result = pass.decode(packed, data.size(), filtered);
    ASSERT_EQ(result.error, kOk);
    EXPECT_TRUE(result.output == data);
    EXPECT_EQ(result.crc, crcOf(data));
    EXPECT_EQ(result.progressTotal, data.size());
    // 300,000 bytes make one full chunk and a rest of 300,000 - 262,144 = 37,856, hence two
    // reports.
    EXPECT_EQ(pass.engine.reports, 2u);  // one per chunk of 262,144 bytes
    EXPECT_EQ(pass.decoder()->model().maxOrder(), c.order);
}

INSTANTIATE_TEST_SUITE_P(Orders, PpmdRoundTrip,
                         ::testing::Values(RoundTripCase{2, 1, true}, RoundTripCase{6, 1, true},
                                           RoundTripCase{16, 1, true}, RoundTripCase{64, 1, true},
                                           RoundTripCase{255, 1, true}, RoundTripCase{255, 8, true},
                                           RoundTripCase{8, 4, false},
                                           RoundTripCase{255, 1, false}),
                         [](const auto& info) {
                             // gtest requires unique names of letters, digits and underscores. The
                             // kind has to be part of the name: order255_1MiB_text and
                             // order255_1MiB_binary differ in nothing else.
                             return "order" + std::to_string(info.param.order) + "_" +
                                    std::to_string(info.param.memoryMiB) + "MiB_" +
                                    (info.param.text ? "text" : "binary");
                         });

TEST(PpmdDecoder, RestartsWhenTheModelMemoryRunsOut) {
    Bytes data = sampleText(900000);
    PpmdModel model;
    Bytes packed = StreamBuilder(model).fresh(8, 1).symbols(data).finish();
    // Makes sure the sample really exhausts 1 MiB; without restarts the comparison of the two
    // counts below would prove little.
    ASSERT_GE(model.restarts(), 2u);
    PpmdPass pass;
    auto result = pass.decode(packed, data.size());
    ASSERT_EQ(result.error, kOk);
    EXPECT_TRUE(result.output == data);
    EXPECT_EQ(pass.decoder()->model().restarts(), model.restarts());
}

TEST(PpmdDecoder, SecondEntryContinuesTheFirstOnesModel) {
    Bytes first = sampleText(120000);
    // A slice of the first entry, so an encoder that has already seen it should need less than
    // half the bytes of a fresh one.
    Bytes second(first.begin() + 1000, first.begin() + 50000);
    EncoderSettings settings;
    settings.method = 6;
    settings.solid = true;
    PpmdEncoder encoder(settings);
    Bytes packed1 = compress(encoder, first, false);
    Bytes packed2 = compress(encoder, second, true);
    // Continuing pays: the text is already known.
    PpmdEncoder alone(settings);
    EXPECT_LT(packed2.size() * 2, compress(alone, second, false).size());

    // One pass object decodes both entries in the order they were written, since it holds the
    // model between them.
    PpmdPass pass;
    EXPECT_EQ(pass.decode(packed1, first.size()).error, kOk);
    auto result = pass.decode(packed2, second.size());
    ASSERT_EQ(result.error, kOk);
    EXPECT_TRUE(result.output == second);

    // The same entry as the first method-6 entry of a pass has no model.
    PpmdPass fresh;
    // packed2 starts with the continue bit and this pass has no started model, so decoding ends
    // before any output.
    auto failed = fresh.decode(packed2, second.size());
    EXPECT_EQ(failed.error, kErrCrc);
    EXPECT_TRUE(failed.output.empty());
}

// A model that has restarted (memory ran out) in one entry is continued
// by the next one exactly as the compressor left it.
TEST(PpmdDecoder, ContinuationAfterTheModelRestarted) {
    Bytes text = sampleText(900000);
    Bytes first(text.begin(), text.begin() + 700000);
    Bytes second(text.begin() + 700000, text.end());
    PpmdModel model;
    Bytes packed1 = StreamBuilder(model).fresh(10, 1).symbols(first).finish();
    // Read before the second builder runs, because that one goes on counting in the same model.
    uint32_t restartsAfterFirst = model.restarts();
    Bytes packed2 = StreamBuilder(model).continued().symbols(second).finish();
    ASSERT_GE(restartsAfterFirst, 2u);

    PpmdPass pass;
    ASSERT_EQ(pass.decode(packed1, first.size()).error, kOk);
    EXPECT_EQ(pass.decoder()->model().restarts(), restartsAfterFirst);
    auto result = pass.decode(packed2, second.size());
    ASSERT_EQ(result.error, kOk);
    EXPECT_TRUE(result.output == second);
    EXPECT_EQ(pass.decoder()->model().restarts(), model.restarts());
}

TEST(PpmdDecoder, EmptyEntryStillStartsTheModel) {
    PpmdModel model;
    // No symbols follow the header, yet fresh starts model_. The decoder has to do the same for an
    // entry of size 0, or the next entry would have nothing to continue.
    Bytes empty = StreamBuilder(model).fresh(6, 2).finish();
    Bytes next = sampleText(5000);
    Bytes packedNext = StreamBuilder(model).continued().symbols(next).finish();

    PpmdPass pass;
    auto result = pass.decode(empty, 0);
    EXPECT_EQ(result.error, kOk);
    EXPECT_TRUE(result.output.empty());
    // The CRC is reported without a final inversion: with no input it is still the CRC-32 starting
    // value.
    EXPECT_EQ(result.crc, 0xFFFFFFFFu);
    EXPECT_TRUE(pass.decoder()->modelStarted());
    EXPECT_EQ(pass.decoder()->model().size(), 2 * kMiB);
    auto continued = pass.decode(packedNext, next.size());
    EXPECT_EQ(continued.error, kOk);
    EXPECT_TRUE(continued.output == next);
}

TEST(PpmdDecoder, FreshStartReusesMemoryOfTheSameSize) {
    Bytes data = sampleText(20000);
    PpmdModel model;
    Bytes a = StreamBuilder(model).fresh(6, 3).symbols(data).finish();
    Bytes b = StreamBuilder(model).fresh(4, 3).symbols(data).finish();
    Bytes c = StreamBuilder(model).fresh(4, 5).symbols(data).finish();
    PpmdPass pass;
    ASSERT_EQ(pass.decode(a, data.size()).error, kOk);
    // Kept for comparison after b, which also asks for 3 MiB: an equal pointer shows that the
    // block was reused. It must not be used once c has asked for 5 MiB.
    const uint8_t* arena = pass.decoder()->model().arena();
    ASSERT_EQ(pass.decode(b, data.size()).error, kOk);
    EXPECT_EQ(pass.decoder()->model().arena(), arena);
    EXPECT_EQ(pass.decoder()->model().maxOrder(), 4u);
    auto third = pass.decode(c, data.size());
    ASSERT_EQ(third.error, kOk);
    EXPECT_TRUE(third.output == data);
    EXPECT_EQ(pass.decoder()->model().size(), 5 * kMiB);
}

TEST(PpmdDecoder, OrderBelowTwoGoesOnWithTheExistingModel) {
    Bytes a = sampleText(60000);
    Bytes b(a.begin() + 30000, a.end());
    for (uint32_t order : {0u, 1u}) {
        PpmdModel model;
        Bytes first = StreamBuilder(model).fresh(6, 2).symbols(a).finish();
        // The memory field repeats the 2 MiB of the first entry; the order0_other_memory case
        // below shows 3 MiB being refused. fresh takes its restartSolid branch here, so the
        // statistics learned from a are still there for b.
        Bytes second = StreamBuilder(model).fresh(order, 2).symbols(b).finish();
        PpmdPass pass;
        ASSERT_EQ(pass.decode(first, a.size()).error, kOk);
        auto result = pass.decode(second, b.size());
        ASSERT_EQ(result.error, kOk) << order;
        EXPECT_TRUE(result.output == b);
    }
}

// Headers the model cannot start from.
struct HeaderCase {
    const char* name;
    bool startModelFirst;  // a 2 MiB model exists before the entry
    bool continueModel;
    uint32_t order;
    uint32_t memoryMiB;
};

class PpmdBadHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(PpmdBadHeader, EndsWithCorruptData) {
    const HeaderCase& c = GetParam();
    PpmdPass pass;
    PpmdModel model;
    // The warm-up entry must decode without error, so that the header alone explains the failure
    // that follows.
    if (c.startModelFirst) {
        Bytes warmUp = StreamBuilder(model).fresh(6, 2).symbols(sampleText(1000)).finish();
        ASSERT_EQ(pass.decode(warmUp, 1000).error, kOk);
    }
    StreamBuilder builder(model);
    if (c.continueModel)
        builder.continued();
    else
        builder.fresh(c.order, c.memoryMiB);
    Bytes packed = builder.finish();
    auto result = pass.decode(packed, 100);
    EXPECT_EQ(result.error, kErrCrc);
    EXPECT_TRUE(result.output.empty());
    // A rejected header leaves an existing model as it was.
    EXPECT_EQ(pass.decoder()->modelStarted(), c.startModelFirst);
}

// Continuing and order 1 both need a model that is not there. Order 0 finds one, but 3 MiB does
// not match its 2 MiB. Order 6 asks for a new start, which 0 MiB cannot give, with or without an
// older model.
INSTANTIATE_TEST_SUITE_P(Headers, PpmdBadHeader,
                         ::testing::Values(HeaderCase{"continue_without_model", false, true, 0, 0},
                                           HeaderCase{"order1_without_model", false, false, 1, 2},
                                           HeaderCase{"order0_other_memory", true, false, 0, 3},
                                           HeaderCase{"memory_zero", false, false, 6, 0},
                                           HeaderCase{"memory_zero_after_model", true, false, 6,
                                                      0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PpmdDecoder, EscapePastOrderZeroKeepsEarlierChunks) {
    Bytes data = sampleText(kChunk + 1000);
    PpmdModel model;
    Bytes packed = StreamBuilder(model).fresh(6, 2).symbols(data).endMarker().finish();
    PpmdPass pass;
    // Asking for 50,000 bytes more than were coded makes the decoder read on into the end marker.
    auto result = pass.decode(packed, data.size() + 50000);
    EXPECT_EQ(result.error, kErrCrc);
    // The 1000 bytes coded ahead of the marker belong to a second chunk that was never completed,
    // so they do not appear in the output.
    ASSERT_EQ(result.output.size(), kChunk);
    EXPECT_TRUE(std::equal(result.output.begin(), result.output.end(), data.begin()));
    // Such a model cannot be continued.
    Bytes more = StreamBuilder(model).continued().finish();
    EXPECT_EQ(pass.decode(more, 10).error, kErrCrc);
}

TEST(PpmdDecoder, TestModeWritesNothingAndKeepsTheCrc) {
    Bytes data = sampleText(70000);
    PpmdModel model;
    Bytes packed = StreamBuilder(model).fresh(5, 1).symbols(data).finish();
    PpmdPass pass;
    // Writing is switched off while decoding and the CRC go on, so an entry can be checked without
    // storing it.
    pass.engine.testOnly = true;
    auto result = pass.decode(packed, data.size());
    EXPECT_EQ(result.error, kOk);
    EXPECT_TRUE(result.output.empty());
    EXPECT_EQ(result.crc, crcOf(data));
}

TEST(PpmdDecoder, ShortWriteStopsAtTheChunk) {
    Bytes data = sampleText(3 * kChunk);
    PpmdModel model;
    Bytes packed = StreamBuilder(model).fresh(4, 4).symbols(data).finish();
    PpmdPass pass;
    // The first write succeeds and the second fails. The CRC must then cover the first chunk
    // alone, in step with what was written.
    pass.failWritesAfter = 1;
    auto result = pass.decode(packed, data.size());
    EXPECT_EQ(result.error, kErrWriteFailed);
    EXPECT_EQ(result.output.size(), kChunk);
    EXPECT_EQ(result.crc, crcOf(Bytes(data.begin(), data.begin() + kChunk)));
}

TEST(PpmdDecoder, CancelFromProgressStopsDecoding) {
    Bytes data = sampleText(3 * kChunk);
    PpmdModel model;
    Bytes packed = StreamBuilder(model).fresh(4, 4).symbols(data).finish();
    PpmdPass pass;
    // The cancel comes with the first progress report. By then one chunk has been written, and it
    // stays in the output.
    pass.engine.cancelAfter = 1;
    auto result = pass.decode(packed, data.size());
    EXPECT_EQ(result.error, kErrCancelled);
    EXPECT_EQ(result.output.size(), kChunk);
}

// A delta filter whose unfiltered prefix (300,000 bytes) ends inside the
// second chunk: the first chunk passes whole, the second from byte 37,856 on
// is filtered, as one stretch.
TEST(PpmdDecoder, FilterPrefixEndsInsideTheSecondChunk) {
    Bytes data = sampleBinary(400000);
    ASSERT_EQ(data.size(), 400000u);
    const uint32_t prefix = 300000;
    // Two bytes of flags, type 0, 1 channel, then the prefix with its low byte first: 300,000 is
    // 0x493E0, so E0 93 04 00.
    Bytes header = {
        kFilterDelta,         0, 0, 1, uint8_t(prefix), uint8_t(prefix >> 8), uint8_t(prefix >> 16),
        uint8_t(prefix >> 24)};
    PpmdModel model;
    Bytes packed = StreamBuilder(model, header).fresh(6, 4).symbols(data).finish();
    PpmdPass pass;
    auto result = pass.decode(packed, data.size(), true);
    ASSERT_EQ(result.error, kOk);

    // The builder stores the data without filtering it forward, so the decoder's undo step changes
    // it. The expected bytes come from running that same step directly on the 100,000 bytes after
    // the prefix, from a newly set up filter.
    Bytes expected = data;
    auto delta = std::make_unique<DeltaFilter>();
    delta->setup(0, 1);
    delta->applyDelta(expected.data() + prefix, uint32_t(data.size() - prefix));
    ASSERT_EQ(result.output.size(), expected.size());
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + prefix, result.output.begin()));
    EXPECT_TRUE(result.output == expected);
    EXPECT_EQ(pass.state.filterFlags, uint32_t(kFilterDelta));
}

TEST(PpmdDecoder, X86FilterRunsPerChunk) {
    Bytes data = sampleBinary(300000);
    Bytes header = {kFilterX86, 0};
    PpmdModel model;
    Bytes packed = StreamBuilder(model, header).fresh(6, 4).symbols(data).finish();
    PpmdPass pass;
    auto result = pass.decode(packed, data.size(), true);
    ASSERT_EQ(result.error, kOk);
    Bytes expected = data;
    EntryDecodeState st{};
    st.x86FileSize = int32_t(data.size());
    // The calls must be cut where the decoder cuts: applyX86 leaves the last seven bytes of a
    // piece alone, so one call over the whole data could convert an E8 close to the chunk end. st
    // carries the position, so the second call starts at 262,144.
    applyX86(expected.data(), kChunk, st);
    applyX86(expected.data() + kChunk, uint32_t(data.size() - kChunk), st);
    EXPECT_TRUE(result.output == expected);
    EXPECT_EQ(pass.state.x86Position, int32_t(data.size()));
}

// The compressor's filters come back out of the decoder, over more than one
// chunk (the x86 positions and delta statistics run on across chunks).
TEST(PpmdDecoder, CompressorFiltersRoundTrip) {
    struct Case {
        FilterChoice choice;
        bool header;
    } cases[] = {{FilterChoice::kX86, true},
                 {FilterChoice::kDelta, true},
                 {FilterChoice::kImage, false},  // not a bitmap: no filter
                 {FilterChoice::kNone, false}};
    Bytes data = sampleBinary(kChunk + 70000);
    for (const Case& c : cases) {
        EncoderSettings settings;
        settings.method = 6;
        settings.filter = c.choice;
        PpmdEncoder encoder(settings);
        EncodedEntry entry;
        std::string error;
        ASSERT_TRUE(encoder.encode(data.data(), data.size(), "a.bin", false, entry, error));
        EXPECT_EQ(entry.hasFilterHeader, c.header) << int(c.choice);
        PpmdPass pass;
        // The flag tells the decoder whether filter bytes come before the coded data; with a wrong
        // value it would take one for the other.
        auto result = pass.decode(entry.packed, data.size(), entry.hasFilterHeader);
        ASSERT_EQ(result.error, kOk) << int(c.choice);
        EXPECT_TRUE(result.output == data) << int(c.choice);
    }
}

// Damaged streams: any outcome but a crash, a hang or a false success with
// the right CRC is a fault; the model must survive for the next entry.
TEST(PpmdDecoder, DamagedStreamsFailCleanly) {
    Bytes data = sampleText(40000);
    PpmdModel model;
    Bytes good = StreamBuilder(model).fresh(8, 1).symbols(data).finish();
    // The fixed seed gives the same 60 damaged streams in each run, 20 of each kind.
    std::mt19937 random(7);
    PpmdPass pass;
    for (int trial = 0; trial < 60; ++trial) {
        Bytes bad = good;
        switch (trial % 3) {
            case 0:  // flipped bytes after the header
                // The XOR value lies between 1 and 255, so a hit changes its byte. The first 8
                // bytes stay intact, well over the 19 bits that fresh writes, so the damage falls
                // on the symbols.
                for (int k = 0; k < 4; ++k)
                    bad[8 + random() % (bad.size() - 8)] ^= 1 + random() % 255;
                break;
            case 1:  // cut short
                bad.resize(8 + random() % (bad.size() / 2));
                break;
            default:  // noise with a valid start
                for (size_t i = 8; i < bad.size(); ++i) bad[i] = uint8_t(random());
                break;
        }
        auto result = pass.decode(bad, data.size());
        // Damaged input may still decode to the requested number of wrong bytes, so kOk is
        // accepted as long as the size is right. Other error codes would mean that the failure was
        // reported as something else than corrupt data.
        EXPECT_TRUE(result.error == kOk || result.error == kErrCrc) << result.error;
        if (result.error == kOk) {
            EXPECT_EQ(result.output.size(), data.size());
        }
    }
    // The same pass that took the damaged streams: the fresh header of the good one must restart
    // the model whatever state they left behind.
    auto again = pass.decode(good, data.size());
    EXPECT_EQ(again.error, kOk);
    EXPECT_TRUE(again.output == data);
}

}  // namespace
}  // namespace zbx::ppmdtest

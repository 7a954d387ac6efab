// Archives that break off inside an entry whose declared sizes are huge: the
// decoders must notice that the input has ended instead of decoding phantom
// bytes up to the declared size. Broken files are kept, so what is on disk
// afterwards (and the progress reports) shows how far each decoder ran.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "engine/archive_engine.h"
#include "files/shared_helpers.h"
#include "platform/platform.h"
#include "tests/hostile/hostile_cases.h"
#include "tests/hostile/hostile_run.h"
#include "tests/hostile/stream_cut_cases.h"

namespace zbx::hostile {
namespace {

std::string systemForm(const std::string& native) {
    char out[1024];
    platformSystemPath(native.c_str(), out, sizeof out);
    return out;
}

struct CutCase {
    const char* name;
    Bytes archive;
    // Output allowed before the decoder must have noticed (1 MiB; method 7
    // decodes a few megabytes of nothing before its models fail).
    uint64_t limit = uint64_t(1) << 20;
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.name;
}

// Found by fuzz_headers: a method 5 entry whose packed size reaches past the
// end of the file and whose stream asks for 131 MB of raw lead bytes; the
// decoder took every missing byte as a zero.
const uint8_t kLeadBytesPastTheEnd[] = {
    0xF7, 0xC3, 0x52, 0x00, 0x00, 0x19, 0x00, 0x2D, 0x7A, 0x62, 0x72, 0x2D, 0x0B, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7B, 0x59, 0x56, 0x00, 0x00, 0x10, 0x00,
    0x10, 0x00, 0x00, 0x00, 0x03, 0x00, 0x64, 0x69, 0x72, 0xA9, 0x0D, 0x44, 0x00, 0x00, 0x2C, 0x00,
    0x00, 0x00, 0x00, 0x14, 0x14, 0x05, 0xF6, 0x7B, 0x37, 0xB1, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x21, 0xFC, 0x00, 0x00, 0x00, 0x4C, 0x03, 0x00, 0x00, 0x09, 0x00, 0x64, 0x69, 0x72, 0x5C,
    0x61, 0x2E, 0x74, 0x78, 0x74, 0x00, 0x00, 0x00, 0xD5, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,
    0x20, 0x00, 0x00, 0x10, 0x02, 0x49, 0x52, 0x00, 0x00, 0x03, 0x44, 0x46, 0x46, 0x41, 0x57, 0x00,
    0x00, 0x6D, 0x66, 0x45, 0x56, 0x00, 0x10, 0x20, 0x74, 0x00, 0x01, 0x00, 0x00, 0xAC, 0x44, 0x00,
    0x02, 0xB1, 0x10, 0x00, 0x00, 0x00, 0x04, 0x00, 0x02, 0x61, 0x64, 0x04, 0x10, 0x03, 0x20, 0x61,
    0x74, 0xC8, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x80, 0x30, 0x00, 0x12, 0x00, 0x1C, 0x00, 0xEF, 0x00,
    0x00, 0xBE, 0x6B, 0xDF, 0xB5, 0x12, 0x1D, 0x60, 0xD7, 0x76, 0x54, 0xB2, 0xA3, 0x54, 0xC9, 0x8E,
    0x4A, 0x5D, 0xFB, 0x2E, 0x0D, 0x76, 0xED, 0xBB, 0xF6, 0x3B, 0x2A, 0xD1, 0x01, 0xA8, 0x64, 0x47,
    0x25, 0xD2, 0x40, 0x95, 0xEC, 0x6B, 0xDF, 0xB5, 0xEF, 0x02, 0x68, 0xD7, 0xBE, 0x5D, 0x93, 0xAE,
    0x49, 0x7F, 0x4D, 0xBA, 0x26, 0xED, 0xBB, 0xA6, 0x02, 0xB5, 0xEF, 0xDA, 0x77, 0xE9, 0x93, 0x00,
    0xF7, 0xC3, 0x00, 0x52, 0xFF, 0xDA, 0xD3, 0xA7, 0xF7, 0x54, 0x00,
};

Bytes cutEntry(uint32_t method, const Bytes& packed, uint64_t unpacked) {
    FileFields f;
    f.name = "cut.bin";
    f.method = method;
    f.flags = 0x80;
    f.packedSize = uint64_t(1) << 40;
    f.unpackedSize = unpacked;
    f.crcOfData = false;
    return join({mainHeader(), fileEntry(f, packed)});
}

// A method 5 stream header asking for 2 GiB of raw lead bytes.
Bytes hugeLeadBytes() {
    Bytes h(18, 0);
    put32(h, 0, 0x7FFFFFFF);
    h[12] = 1;
    h[13] = 8;
    Bytes tail = noise(300, 5);
    h.insert(h.end(), tail.begin(), tail.end());
    return h;
}

std::vector<CutCase> cutCases() {
    std::vector<CutCase> cases = {
        {"fuzz_headers_lead_bytes",
         Bytes(kLeadBytesPastTheEnd, kLeadBytesPastTheEnd + sizeof kLeadBytesPastTheEnd)},
        {"stored", cutEntry(0, noise(700, 0), uint64_t(1) << 40)},
        {"method5_huge_lead", cutEntry(5, hugeLeadBytes(), 0x7FFFFFFF)},
        // Found by fuzz_extract: 16 bytes that method 7 decoded into megabytes.
        {"method7_short_stream",
         cutEntry(7, {0x00, 0x75, 0xC2, 0x00, 0xFF, 0xFF, 0x0B, 0x09, 0, 0, 0, 0, 0, 0, 0, 0},
                  uint64_t(1) << 40),
         uint64_t(16) << 20},
    };
    static const char* names[] = {"",        "method1", "method2", "method3",
                                  "method4", "method5", "method6", "method7"};
    for (uint32_t m = 1; m <= 7; ++m)
        cases.push_back({names[m], cutEntry(m, noise(700, m), uint64_t(1) << 40)});
    // Every input the fuzzers found, kept in the seed corpus as regress_*.
    static std::vector<std::string> found;
    const std::string corpus = std::string(ZOBRIX_SOURCE_DIR) + "/fuzz/engine/corpus/fuzz_headers";
    std::error_code e;
    for (const auto& entry : std::filesystem::directory_iterator(corpus, e)) {
        std::string name = entry.path().filename().string();
        if (name.rfind("regress_", 0) == 0) found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    for (const std::string& name : found)
        cases.push_back({name.c_str(), readBytes(corpus + "/" + name)});
    return cases;
}

uint64_t produced = 0;

int countProgress(uint32_t, uint32_t, int32_t delta) {
    if (delta > 0) produced += uint64_t(delta);
    return 1;
}

// Extracts w's cut.zbx with broken files kept, the output counted in
// `produced`; the engine is left closed, with the callbacks still set.
void extractCounting(ArchiveExtractor& engine, HostCallbacks& callbacks, const Work& w,
                     bool keepFolders) {
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.slot[kSlotProgress].routine = reinterpret_cast<void*>(countProgress);
    engine.setCallbacks(&callbacks);
    produced = 0;
    ASSERT_EQ(engine.open(systemForm(w.root + "/cut.zbx").c_str()), 0u);
    ExtractOptions o;
    std::memset(&o, 0, sizeof o);
    o.size = kExtractOptionsSize;
    o.keepFolders = keepFolders ? 1 : 0;
    o.keepBrokenFiles = 1;
    o.overwriteMode = 1;
    strCopy(o.targetFolder, sizeof o.targetFolder, systemForm(w.out()).c_str());
    engine.setOptions(kOptionsExtract, &o);
    EntryList* masks = engine.newList(kListMasks);
    ASSERT_EQ(engine.addMask(masks, "*.*"), 0u);
    engine.extract(masks, nullptr, nullptr);
    engine.freeList(masks);
    engine.close();
}

class CutShort : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutShort, DecoderStopsAtTheEndOfTheFile) {
    const CutCase& c = GetParam();
    Work w = makeWork();
    writeBytes(w.root + "/cut.zbx", c.archive);
    HostCallbacks callbacks;
    ArchiveExtractor engine;
    ASSERT_NO_FATAL_FAILURE(extractCounting(engine, callbacks, w, true));
    uint64_t onDisk = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(w.out()))
        if (entry.is_regular_file()) onDisk += entry.file_size();
    EXPECT_LT(onDisk, c.limit) << "decoded far past the end of the file";
    EXPECT_LT(produced, c.limit) << "decoded far past the end of the file";
    // A test pass must refuse it.
    ASSERT_EQ(engine.open(systemForm(w.root + "/cut.zbx").c_str()), 0u);
    engine.test();
    EXPECT_NE(engine.lastError(), 0u);
    engine.close();
    removeWork(w);
}

std::string cutName(const ::testing::TestParamInfo<CutCase>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Table, CutShort, ::testing::ValuesIn(cutCases()), cutName);

// A valid stream cut in half: what was decoded before the cut is right, and
// the decoder stops soon after its input has run out instead of decoding
// stale input up to the declared size (the CRC alone would hide that).
class CutInHalf : public ::testing::TestWithParam<CutStream> {};

TEST_P(CutInHalf, DecoderStopsWhereTheDataEnds) {
    Bytes archive, original;
    buildCutStream(GetParam(), archive, original);
    ASSERT_FALSE(archive.empty()) << "the stream could not be made";
    Work w = makeWork();
    writeBytes(w.root + "/cut.zbx", archive);
    HostCallbacks callbacks;
    ArchiveExtractor engine;
    ASSERT_NO_FATAL_FAILURE(extractCounting(engine, callbacks, w, false));
    Bytes kept = readBytes(w.out() + "/half.bin");
    size_t same = 0;
    while (same < kept.size() && same < original.size() && kept[same] == original[same]) ++same;
    // Methods 1 to 4 write nothing of a window that ends in damage.
    EXPECT_GE(same, std::min(kept.size(), original.size() / 4))
        << "the bytes before the cut are wrong";
    EXPECT_LT(produced, original.size() * 8 / 10) << "decoded on past the end of its input";
    ASSERT_EQ(engine.open(systemForm(w.root + "/cut.zbx").c_str()), 0u);
    engine.test();
    EXPECT_TRUE(engine.lastError() == kErrCrc || engine.lastError() == kErrDamaged)
        << engine.lastError();
    engine.close();
    removeWork(w);
}

INSTANTIATE_TEST_SUITE_P(Table, CutInHalf, ::testing::ValuesIn(cutStreams()),
                         [](const ::testing::TestParamInfo<CutStream>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace zbx::hostile

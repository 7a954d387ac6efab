// Writes the seed corpus of fuzz/lz (run by hand when the stream format
// or the fuzz input layout changes):  lz_corpus_writer <fuzz/lz/corpus>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/lz_test_support.h"
#include "writer/bit_writer.h"
#include "writer/filter_encoders.h"
#include "writer/lz_encoder.h"

using namespace zbx;

namespace {

void save(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// fuzz_lz input: flags, two sizes / 8, split, then both entries' bytes.
std::vector<uint8_t> lzInput(const std::vector<EncodedEntry>& entries,
                             const std::vector<size_t>& sizes, bool continueSecond) {
    // Bit 0 marks a filter header, bit 1 a second entry, bit 2 that it continues the first, and
    // bits 4 to 6 hold the window selector, capped at 7. A solid pair without a filter header and
    // with selector 0 gives 2 + 4 = 6.
    uint32_t flags = (entries[0].hasFilterHeader ? 1 : 0) | (entries.size() > 1 ? 2 : 0) |
                     (continueSecond ? 4 : 0) | (std::min(entries[0].windowSelector, 7u) << 4);
    std::vector<uint8_t> v = {uint8_t(flags)};
    for (int e = 0; e < 2; ++e) {
        // Sizes are rounded up to units of 8 and stored in two little-endian bytes: 3000 gives
        // 375, 0x0177, written as 77 01. A missing second entry gets 0.
        size_t units = e < int(sizes.size()) ? (sizes[e] + 7) / 8 : 0;
        v.push_back(uint8_t(units));
        v.push_back(uint8_t(units >> 8));
    }
    // The split is the length of the first entry's packed bytes, which is where the second begins.
    // It has 16 bits, so the first entry must pack to less than 65536 bytes.
    size_t split = entries[0].packed.size();
    v.push_back(uint8_t(split));
    v.push_back(uint8_t(split >> 8));
    for (auto& e : entries) v.insert(v.end(), e.packed.begin(), e.packed.end());
    return v;
}

std::vector<EncodedEntry> encode(EncoderSettings s, LzEncoderTuning t,
                                 const std::vector<std::vector<uint8_t>>& data) {
    std::string error;
    // One encoder takes the whole list, so with s.solid set each entry after the first can refer
    // back to earlier ones.
    auto enc = makeLzEncoderTuned(s, t, error);
    std::vector<EncodedEntry> out;
    for (size_t i = 0; i < data.size(); ++i) {
        EncodedEntry e;
        enc->encode(data[i].data(), data[i].size(), "seed", s.solid && i > 0, e, error);
        out.push_back(e);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: lz_corpus_writer <corpus folder>\n");
        return 2;
    }
    std::filesystem::path root = argv[1];
    auto lz = root / "fuzz_lz";
    auto filters = root / "fuzz_lz_filters";
    std::filesystem::create_directories(lz);
    std::filesystem::create_directories(filters);

    EncoderSettings s;
    s.windowSize = 1u << 15;
    auto text = test::textSample(3000);
    for (uint32_t m = 1; m <= 4; ++m) {
        s.method = m;
        save(lz / ("text_m" + std::to_string(m)),
             lzInput(encode(s, lzTuningFor(m, 5), {text}), {text.size()}, false));
    }
    s.method = 2;
    s.solid = true;
    save(lz / "solid_pair",
         lzInput(encode(s, lzTuningFor(2, 5), {text, text}), {text.size(), text.size()}, true));
    // s is shared by the seeds that follow, so solid has to be switched off again.
    s.solid = false;
    auto t = lzTuningFor(2, 5);
    t.parse.preferRepeatLast = true;
    t.parse.preferByteBack = true;
    t.block.longFormFrom257 = true;
    t.block.forceTwoTables = 1;
    t.block.forceLowDistTable = 1;
    auto runs = text;
    runs.insert(runs.end(), 600, 'a');
    save(lz / "rare_forms", lzInput(encode(s, t, {runs}), {runs.size()}, false));
    // Starting again from the plain tuning drops the forms forced for the seed before.
    t = lzTuningFor(2, 5);
    t.block.forceTwoTables = 0;
    t.block.forceByDifferences = 1;
    t.block.countZero = true;
    save(lz / "by_differences", lzInput(encode(s, t, {text}), {text.size()}, false));
    t = lzTuningFor(2, 5);
    MultimediaParams mm;
    mm.wordSamples = 1;
    mm.codedChannels = 2;
    t.multimedia = mm;
    // 1001 is odd, so a stretch is no whole number of two-byte samples.
    t.multimediaLength = 1001;
    auto wav = test::waveSample(1500, 2, 16);
    save(lz / "multimedia_words", lzInput(encode(s, t, {wav}), {wav.size()}, false));
    // Fresh parameters clear wordSamples, so this seed codes the same audio as bytes; the length
    // of 1001 stays in t.
    mm = MultimediaParams{};
    mm.deltaChannels = 3;
    mm.codedChannels = 3;
    t.multimedia = mm;
    save(lz / "multimedia_bytes", lzInput(encode(s, t, {wav}), {wav.size()}, false));
    // The seeds with a chosen filter take a new tuning, so the multimedia setting left in t does
    // not reach them.
    s.filter = FilterChoice::kX86;
    auto code = test::x86Sample(3000);
    save(lz / "x86_filter", lzInput(encode(s, lzTuningFor(2, 5), {code}), {code.size()}, false));
    s.filter = FilterChoice::kDelta;
    save(lz / "delta_filter", lzInput(encode(s, lzTuningFor(2, 5), {wav}), {wav.size()}, false));
    s.filter = FilterChoice::kImage;
    auto bmp = test::bitmapSample(30, 20);
    save(lz / "image_filter", lzInput(encode(s, lzTuningFor(2, 5), {bmp}), {bmp.size()}, false));

    // fuzz_lz_filters: header bytes in stream order, placement byte, data.
    auto filterInput = [](const FilterSettings& filterSettings, uint8_t place,
                          const std::vector<uint8_t>& d) {
        std::vector<uint8_t> v;
        v.push_back(uint8_t(filterSettings.flags));
        v.push_back(uint8_t(filterSettings.flags >> 8));
        // Appends four bytes, lowest first: 44 becomes 2C 00 00 00.
        auto le = [&](uint32_t x) {
            for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
        };
        // The fields follow the flags in stream order, delta before image; the x86 flag adds no
        // fields of its own.
        if (filterSettings.flags & kFilterDelta) {
            v.push_back(uint8_t(filterSettings.deltaType));
            v.push_back(uint8_t(filterSettings.channels));
            le(filterSettings.prefixLength);
        }
        if (filterSettings.flags & kFilterImage) {
            le(filterSettings.prefixLength);
            le(filterSettings.imageWidth);
            le(filterSettings.intervalStep);
            le(filterSettings.intervalMax);
            v.push_back(uint8_t(filterSettings.intervalGrow));
        }
        v.push_back(place);
        v.insert(v.end(), d.begin(), d.end());
        return v;
    };
    FilterSettings f;
    f.flags = kFilterX86;
    save(filters / "x86", filterInput(f, 0, code));
    f.flags = kFilterDelta;
    for (uint32_t type = 0; type < 3; ++type) {
        f.deltaType = type;
        f.channels = 2;
        // 44 bytes is the length of a plain WAV header, so the filter starts at the samples.
        f.prefixLength = 44;
        save(filters / ("delta" + std::to_string(type)), filterInput(f, 31 << 2, wav));
    }
    f = FilterSettings{};
    f.flags = kFilterImage;
    f.prefixLength = 54;
    f.imageWidth = 30;
    f.intervalStep = 16;
    save(filters / "image", filterInput(f, 1, bmp));
    // The image fields stay in f, so this seed has the same header as the last but for the x86
    // flag.
    f.flags |= kFilterX86;
    save(filters / "image_x86", filterInput(f, 0, bmp));
    return 0;
}

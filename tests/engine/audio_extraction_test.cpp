// Method 5 through the real archive writer and extractor: WAV files of each
// layout, a file that is not a WAV, and a test pass, with the CRC rule of the
// method (stream header, then the file's bytes) checked by the engine.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/engine/engine_test_support.h"
#include "writer/archive_writer.h"
#include "writer/audio_wav.h"

namespace zbx::test {
namespace {

Bytes wavFile(uint32_t channels, uint32_t bits, uint32_t frames, size_t trail) {
    Bytes v;
    auto put16 = [&](uint32_t x) {
        v.push_back(uint8_t(x));
        v.push_back(uint8_t(x >> 8));
    };
    auto put32 = [&](uint32_t x) {
        put16(x & 0xFFFF);
        put16(x >> 16);
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) v.push_back(uint8_t(t[i]));
    };
    uint32_t align = channels * bits / 8;
    uint32_t data = frames * align;
    tag("RIFF");
    put32(uint32_t(36 + data + trail));
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);
    put16(channels);
    put32(22050);
    put32(22050 * align);
    put16(align);
    put16(bits);
    tag("data");
    put32(data);
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c) {
            double x = 0.3 * std::sin(i * (0.03 + 0.011 * c)) + 0.02 * std::sin(i * 2.1);
            if (bits == 16)
                put16(uint32_t(int32_t(x * 32767) + int32_t(i % 3)) & 0xFFFF);
            else
                v.push_back(uint8_t(128 + int32_t(x * 127)));
        }
    for (size_t i = 0; i < trail; ++i) v.push_back(uint8_t(i * 31));
    return v;
}

TEST(AudioExtraction, WavFilesRoundTripThroughTheEngine) {
    TempDir dir;
    struct Item {
        const char* name;
        Bytes data;
    };
    const Item items[] = {
        {"stereo16.wav", wavFile(2, 16, 30000, 0)},
        {"mono16.wav", wavFile(1, 16, 12345, 17)},
        {"mono8.wav", wavFile(1, 8, 20000, 0)},
        {"stereo8.wav", wavFile(2, 8, 9000, 5)},
        {"surround8.wav", wavFile(6, 8, 3000, 0)},
        {"empty.wav", wavFile(2, 16, 0, 0)},
        {"notes.txt", textBytes("not a wave file at all")},
    };
    WriterOptions options;
    options.encoder.method = 5;
    ArchiveWriter writer(options);
    for (const Item& item : items) writer.addMemory(item.name, item.data);
    std::string error;
    ASSERT_TRUE(writer.write(dir.system("a.zbx"), error)) << error;

    ArchiveExtractor engine;
    Recorder recorder;
    ASSERT_EQ(
        extractArchive(engine, dir.system("a.zbx"), dir.system("out"), {"*.*"}, nullptr, &recorder),
        0u);
    for (const Item& item : items)
        EXPECT_EQ(readFile(dir.native(std::string("out/") + item.name)), item.data) << item.name;
}

TEST(AudioExtraction, CompressesWavAndDetectsIt) {
    Bytes wav = wavFile(2, 16, 40000, 0);
    EXPECT_TRUE(looksLikeWav(wav.data(), wav.size()));
    TempDir dir;
    WriterOptions options;
    options.encoder.method = 5;
    ArchiveWriter writer(options);
    writer.addMemory("a.wav", wav);
    std::string error;
    ASSERT_TRUE(writer.write(dir.system("a.zbx"), error)) << error;
    Bytes archive = readFile(dir.native("a.zbx"));
    EXPECT_LT(archive.size(), wav.size() / 2);
}

// The writer gives WAV files the audio method when it beats the chosen one,
// also inside a solid run, where the other entries keep continuing their own
// method's state across the audio entries.
TEST(AudioExtraction, WriterPicksTheAudioMethodForWavFiles) {
    const Bytes text = textBytes(std::string(20000, 'a') + "some text that is not audio");
    const Bytes wavA = wavFile(2, 16, 30000, 0);
    const Bytes wavB = wavFile(1, 16, 20000, 3);
    for (uint32_t method : {4u, 6u, 7u}) {
        for (bool solid : {false, true}) {
            TempDir dir;
            WriterOptions options;
            options.encoder.method = method;
            options.solid = solid;
            ArchiveWriter writer(options);
            writer.addMemory("a.wav", wavA);
            writer.addMemory("one.txt", text);
            writer.addMemory("b.wav", wavB);
            writer.addMemory("two.txt", text);
            std::string error;
            ASSERT_TRUE(writer.write(dir.system("a.zbx"), error)) << error;
            EXPECT_EQ(entryMethods(dir.system("a.zbx")),
                      (std::vector<uint32_t>{5, method, 5, method}))
                << "method " << method << " solid " << solid;
            ArchiveExtractor engine;
            ASSERT_EQ(extractArchive(engine, dir.system("a.zbx"), dir.system("out"), {"*.*"},
                                     nullptr, nullptr),
                      0u)
                << "method " << method << " solid " << solid;
            EXPECT_EQ(readFile(dir.native("out/a.wav")), wavA);
            EXPECT_EQ(readFile(dir.native("out/one.txt")), text);
            EXPECT_EQ(readFile(dir.native("out/b.wav")), wavB);
            EXPECT_EQ(readFile(dir.native("out/two.txt")), text);
        }
    }
}

// Found by fuzzing: a method 5 entry whose header declares more packed data
// than the file holds, with a unary code that runs into the end of the file.
// The decoder once waited for the declared bytes bit by bit; now two empty
// fillings of the bit input end it.
TEST(DamagedAudioFile, UnaryCodePastTheEndOfTheFileEndsTheEntry) {
    std::string path =
        std::string(ZOBRIX_SOURCE_DIR) + "/tests/engine/fixtures/unary-past-the-file-end.zbx";
    std::string system = systemPath(path);
    ArchiveExtractor engine;
    ASSERT_EQ(engine.open(system.c_str()), 0u);
    engine.test();
    // 28080 from the decoder, turned into 28063 by the CRC comparison.
    EXPECT_TRUE(engine.lastError() == 28080u || engine.lastError() == 28063u) << engine.lastError();
    engine.close();
}

}  // namespace
}  // namespace zbx::test

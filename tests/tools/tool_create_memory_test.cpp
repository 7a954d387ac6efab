// The zobrix tool packing large inputs: memory stays at the window and the
// models whatever the file's size, and packing on several threads gives the
// archive that one thread gives. Not built with the sanitizers, whose own
// memory would be measured too.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/engine/engine_test_support.h"

namespace zbx::test {
namespace {

namespace fs = std::filesystem;

const std::string kTool = std::string(ZOBRIX_BINARY_DIR) + "/tools/zobrix";

int zobrix(const std::string& folder, const std::string& arguments,
           const std::string& prefix = std::string()) {
    std::string command = "cd '" + folder + "' && " + prefix + " " + kTool + " " + arguments +
                          " </dev/null >/dev/null 2>>'" + folder + "/.stderr'";
    return WEXITSTATUS(std::system(command.c_str()));
}

std::string errors(const TempDir& dir) {
    Bytes e = readFile(dir.native(".stderr"));
    return std::string(e.begin(), e.end());
}

// `mib` MiB that pack quickly: a 64 KiB pattern over and over (well within
// every window), every 16th MiB random.
void writeLargeInput(const std::string& path, size_t mib) {
    const Bytes pattern = randomBytes(64 << 10, 3);
    Bytes repeated;
    for (int i = 0; i < 16; ++i) repeated.insert(repeated.end(), pattern.begin(), pattern.end());
    std::ofstream out(path, std::ios::binary);
    for (size_t i = 0; i < mib; ++i) {
        const Bytes block = i % 16 == 7 ? randomBytes(1 << 20, uint32_t(i)) : repeated;
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
    }
}

double peakChildMiB() {
    struct rusage usage;
    EXPECT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    return double(usage.ru_maxrss) / 1024;  // KiB on Linux
}

struct MeasuredRun {
    int status = -1;
    double peakMiB = 0;
};

// One tool run's peak alone: RUSAGE_CHILDREN keeps the largest child ever
// waited for, so the run goes through a child of its own.
MeasuredRun measuredRun(const std::string& folder, const std::string& arguments) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int status = zobrix(folder, arguments);
        struct rusage usage;
        long kib = getrusage(RUSAGE_CHILDREN, &usage) == 0 ? usage.ru_maxrss : -1;
        _exit(write(fds[1], &kib, sizeof kib) == sizeof kib ? status : 99);
    }
    close(fds[1]);
    long kib = -1;
    if (pid < 0 || read(fds[0], &kib, sizeof kib) != sizeof kib) kib = -1;
    close(fds[0]);
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, double(kib) / 1024};
}

// A PCM WAV of about `mib` MiB: two tones and a little noise, which the
// audio method packs well and the general methods do not.
void writeWav(const std::string& path, size_t mib, uint32_t channels, uint32_t bits) {
    const uint32_t align = channels * bits / 8;
    const uint32_t dataBytes = uint32_t((mib << 20) / align * align);
    Bytes header = textBytes("RIFF....WAVEfmt ");
    auto put = [&header](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) header.push_back(uint8_t(value >> (8 * i)));
    };
    for (int i = 0; i < 4; ++i) header[4 + i] = uint8_t((36 + dataBytes) >> (8 * i));
    put(16, 4);
    put(1, 2);  // PCM
    put(channels, 2);
    put(44100, 4);
    put(44100 * align, 4);
    put(align, 2);
    put(bits, 2);
    Bytes tag = textBytes("data");
    header.insert(header.end(), tag.begin(), tag.end());
    put(dataBytes, 4);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    uint32_t noise = 1;
    Bytes piece;
    for (uint32_t frame = 0; uint64_t(frame) * align < dataBytes; ++frame) {
        for (uint32_t c = 0; c < channels; ++c) {
            noise = noise * 1103515245u + 12345u;
            double v = 0.3 * std::sin(frame * (0.02 + 0.005 * c)) + 0.1 * std::sin(frame * 0.31) +
                       double(int32_t(noise >> 16 & 255) - 128) / 32768.0;
            if (bits == 16) {
                int32_t s = int32_t(v * 32767);
                piece.push_back(uint8_t(s));
                piece.push_back(uint8_t(uint32_t(s) >> 8));
            } else {
                piece.push_back(uint8_t(128 + int32_t(v * 127)));
            }
        }
        if (piece.size() >= (1u << 20)) {
            out.write(reinterpret_cast<const char*>(piece.data()), std::streamsize(piece.size()));
            piece.clear();
        }
    }
    out.write(reinterpret_cast<const char*>(piece.data()), std::streamsize(piece.size()));
}

TEST(ToolCreateMemory, ALargeFileIsPackedWithinTheWindowNotItsSize) {
    // Held whole (and again as the filtered copy and the packed stream), a
    // 200 MiB file took over 400 MiB; streamed, -m 1 needs a few tens.
    TempDir dir;
    writeLargeInput(dir.native("big.bin"), 200);
    ASSERT_EQ(zobrix(dir.native(), "a big.zbx big.bin -m 1 -T 1"), 0) << errors(dir);
    const double peak = peakChildMiB();
    EXPECT_LT(peak, 120.0) << "peak " << peak << " MiB";
    EXPECT_LT(fs::file_size(dir.native("big.zbx")), uintmax_t(40) << 20);
    EXPECT_EQ(zobrix(dir.native(), "t big.zbx"), 0) << errors(dir);
    // The spool's temporary files are gone.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.native())) files += e.is_regular_file();
    EXPECT_EQ(files, 3u) << "big.bin, big.zbx, .stderr";
}

TEST(ToolCreateMemory, AWavFileIsPackedByTheAudioMethodInPieces) {
    // Held whole (and again as the packed stream), a 32 MiB WAV took about
    // 75 MiB with -m 5 and 120 MiB when it won the audio trial; in pieces
    // -m 5 needs about 10 and the trial the default method's own.
    TempDir dir;
    const struct {
        const char* name;
        uint32_t channels, bits;
        const char* options;
        double peakMiB;
    } cases[] = {
        {"stereo16", 2, 16, "-m 5", 24.0},
        {"mono8", 1, 8, "-m 5", 24.0},
        {"trial", 2, 16, "", 64.0},  // past the trial's 8 MiB
    };
    for (const auto& c : cases) {
        const std::string wav = std::string(c.name) + ".wav";
        const std::string archive = std::string(c.name) + ".zbx";
        writeWav(dir.native(wav), 32, c.channels, c.bits);
        MeasuredRun run = measuredRun(dir.native(), "a " + archive + " " + wav + " " + c.options);
        ASSERT_EQ(run.status, 0) << c.name << ": " << errors(dir);
        EXPECT_GT(run.peakMiB, 0.0) << c.name;
        EXPECT_LT(run.peakMiB, c.peakMiB) << c.name << ": peak " << run.peakMiB << " MiB";
        EXPECT_EQ(entryMethods(dir.native(archive)), std::vector<uint32_t>{5}) << c.name;
        EXPECT_LT(fs::file_size(dir.native(archive)), fs::file_size(dir.native(wav)) * 3 / 4)
            << c.name;
        ASSERT_EQ(zobrix(dir.native(), "x " + archive + " -o out-" + c.name), 0) << errors(dir);
        EXPECT_TRUE(readFile(dir.native("out-" + std::string(c.name) + "/" + wav)) ==
                    readFile(dir.native(wav)))
            << c.name;
    }
}

TEST(ToolCreateMemory, EveryThreadCountGivesTheSameArchive) {
    TempDir dir;
    // Text, random data, a program, an empty file and one larger than the
    // spool's memory part, in folders.
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "line " + std::to_string(i * 7919 % 1000) + " of text\n";
    writeFile(dir.native("tree/a/text.txt"), textBytes(text));
    writeFile(dir.native("tree/a/random.bin"), randomBytes(300000, 9));
    writeFile(dir.native("tree/b/empty"), Bytes());
    writeFile(dir.native("tree/b/zobrix"), readFile(kTool));
    writeLargeInput(dir.native("tree/c/large.bin"), 24);
    for (int i = 0; i < 12; ++i)
        writeFile(dir.native("tree/d/small" + std::to_string(i)), randomBytes(100 + i * 997, i));
    const struct {
        const char* name;
        const char* options;
    } cases[] = {
        {"m1", "-m 1"},
        {"m4", "-m 4 -3"},
        {"m6", "-m 6 -1"},
        {"m7", "-m 7 -1"},
        {"volumes", "-m 2 --volume-size 3m"},
    };
    for (const auto& c : cases) {
        Bytes first;
        for (const char* threads : {"1", "4", "8"}) {
            const std::string archive = std::string(c.name) + "-" + threads + ".zbx";
            // Reading the files moves their access times: the clamp keeps
            // the stored times the same from run to run.
            ASSERT_EQ(zobrix(dir.native(), "a " + archive + " tree " + c.options + " -T " + threads,
                             "SOURCE_DATE_EPOCH=1000000000"),
                      0)
                << c.name << " -T " << threads << ": " << errors(dir);
            Bytes bytes = readFile(dir.native(archive));
            if (first.empty())
                first = bytes;
            else
                EXPECT_TRUE(bytes == first) << c.name << " -T " << threads;
        }
    }
    // The volumes after the first are the same too.
    EXPECT_TRUE(readFile(dir.native("volumes-1.001")) == readFile(dir.native("volumes-8.001")));
}

}  // namespace
}  // namespace zbx::test

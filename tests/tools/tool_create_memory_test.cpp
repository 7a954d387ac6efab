// The zobrix tool packing large inputs: memory stays at the window and the
// models whatever the file's size, and packing on several threads gives the
// archive that one thread gives. Not built with the sanitizers, whose own
// memory would be measured too.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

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

// The decoder window follows the data, not the header's claim: entries and
// solid runs that declare a 1 GiB window decode correctly in a small one.
// Each extraction runs in a child process, whose peak resident size the
// parent reads from wait4 (no timing involved).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/engine/engine_test_support.h"
#include "tests/hostile/archive_bytes.h"
#include "writer/encoder.h"

namespace zbx::test {
namespace {

constexpr uint32_t kSelector1GiB = 15;
constexpr uint32_t kMainSolidFlag = 0x04;
constexpr uint32_t kSolidContinueFlag = 0x04;
// Far below the 1 GiB window (and its output buffer) the header asks for,
// well above what a test process with its small window needs.
constexpr long kPeakLimitKiB = 200 * 1024;

struct WindowCase {
    const char* name;
    uint32_t method;
    FilterChoice filter;
    std::vector<size_t> sizes;  // one entry each; more than one = a solid run
};

void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << c.name;
}

// Entries that repeat one another, so a solid run's matches reach back
// into the entries before (across the window sizes a growing window passes).
std::vector<Bytes> contents(const WindowCase& c) {
    Bytes common = randomBytes(12000, 3);
    std::vector<Bytes> files;
    for (size_t k = 0; k < c.sizes.size(); ++k) {
        Bytes data = randomBytes(c.sizes[k], uint32_t(10 + k));
        for (size_t at = 0; at + common.size() <= data.size(); at += 3 * common.size())
            std::copy(common.begin(), common.end(), data.begin() + std::ptrdiff_t(at));
        files.push_back(std::move(data));
    }
    return files;
}

std::string entryName(size_t k) {
    char name[32];
    std::snprintf(name, sizeof name, "f%zu.bin", k);
    return name;
}

// The entries compressed as the writer does, then declared with a 1 GiB window.
Bytes largeWindowArchive(const WindowCase& c, const std::vector<Bytes>& files) {
    EncoderSettings settings;
    settings.method = c.method;
    settings.filter = c.filter;
    settings.windowSize = 1u << 20;  // same distance coding as a 1 GiB window
    settings.solid = files.size() > 1;
    std::string error;
    auto encoder = makeEncoder(settings, error);
    EXPECT_TRUE(encoder) << error;
    if (!encoder) return {};
    Bytes out = hostile::mainHeader(settings.solid ? kMainSolidFlag : 0);
    for (size_t k = 0; k < files.size(); ++k) {
        EncodedEntry e;
        EXPECT_TRUE(encoder->encode(files[k].data(), files[k].size(), "f.bin", k > 0, e, error))
            << error;
        hostile::FileFields f;
        f.name = entryName(k);
        f.method = e.method;
        f.flags = kSelector1GiB << 8 | (k > 0 ? kSolidContinueFlag : 0);
        f.filterHeader = e.hasFilterHeader ? 1 : 0;
        f.unpackedSize = files[k].size();
        f.crcOfData = false;
        f.crc = dataCrc(files[k]);
        Bytes entry = hostile::fileEntry(f, e.packed);
        out.insert(out.end(), entry.begin(), entry.end());
    }
    Bytes end = hostile::endBlock();
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

struct ChildRun {
    int status = -1;
    long peakKiB = 0;
};

// Extracts in a child process: its exit status is the engine's error (0 or 1).
ChildRun extractInChild(const TempDir& dir) {
    pid_t pid = fork();
    if (pid == 0) {
        ArchiveExtractor engine;
        EngineError e = extractArchive(engine, dir.system("w.zbx"), dir.system("out"));
        _exit(e == 0 ? 0 : 1);
    }
    ChildRun run;
    int status = 0;
    struct rusage usage {};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.peakKiB = usage.ru_maxrss;
    }
    return run;
}

class LargeWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(LargeWindow, ExtractsInTheMemoryItsDataNeeds) {
    const WindowCase& c = GetParam();
    TempDir dir;
    std::vector<Bytes> files = contents(c);
    writeFile(dir.native("w.zbx"), largeWindowArchive(c, files));
    ChildRun run = extractInChild(dir);
    EXPECT_EQ(run.status, 0);
    EXPECT_LT(run.peakKiB, kPeakLimitKiB) << "allocated the declared window";
    for (size_t k = 0; k < files.size(); ++k)
        EXPECT_EQ(readFile(dir.native("out/" + entryName(k))), files[k]) << k;
}

const std::vector<size_t> k20KB = {20000};
// 30 KB, then 60, 90 and 250 KB of run: the window grows three times.
const std::vector<size_t> kRun = {30000, 30000, 30000, 160000};
// The first entry needs exactly one 32 KiB window.
const std::vector<size_t> kExactRun = {32768, 40000};

INSTANTIATE_TEST_SUITE_P(
    Table, LargeWindow,
    ::testing::Values(WindowCase{"method1_20k", 1, FilterChoice::kNone, k20KB},
                      WindowCase{"method4_20k", 4, FilterChoice::kNone, k20KB},
                      WindowCase{"method7_20k", 7, FilterChoice::kNone, k20KB},
                      WindowCase{"method4_20k_delta", 4, FilterChoice::kDelta, k20KB},
                      WindowCase{"method4_solid_run", 4, FilterChoice::kNone, kRun},
                      WindowCase{"method4_solid_run_x86", 4, FilterChoice::kX86, kRun},
                      WindowCase{"method7_solid_run", 7, FilterChoice::kNone, kRun},
                      WindowCase{"method7_solid_run_delta", 7, FilterChoice::kDelta, kRun},
                      WindowCase{"method4_solid_exact", 4, FilterChoice::kNone, kExactRun},
                      WindowCase{"method7_solid_exact", 7, FilterChoice::kNone, kExactRun}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zbx::test

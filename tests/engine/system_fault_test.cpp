// Extraction and archive writing over a file layer whose calls fail: a disk
// that fills up (short writes, then ENOSPC), failing writes, reads and
// closes, a failing rename. Each run must end with an error, never report
// success, and leave no partial file under an entry's or the archive's name.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "platform/platform.h"
#include "tests/engine/engine_test_support.h"
#include "tests/engine/system_faults.h"
#include "writer/archive_writer.h"

namespace zbx::test {
namespace {

namespace fs = std::filesystem;

// The files that every test here packs, reads or compares with, 301007 bytes in all. They are
// built once, so the random data is the same for each use. big.bin does not shrink, which keeps
// every archive larger than the fault limits set below, whatever the method.
const std::map<std::string, Bytes>& contents() {
    static const std::map<std::string, Bytes> files = {
        {"first.txt", textBytes(std::string(1000, 'a'))},
        {"big.bin", randomBytes(300000, 11)},
        {"last.txt", textBytes("the end")},
    };
    return files;
}

void addContents(ArchiveWriter& writer) {
    // The order is spelled out because the map would give big.bin first, and the limits in
    // extractFaults count on first.txt leading.
    for (const char* name : {"first.txt", "big.bin", "last.txt"})
        writer.addMemory(name, contents().at(name), 0x20, 0x348B2A81);
}

// The archive of contents() packed with `method`, in dir (packed once per method).
std::string makeArchive(const TempDir& dir, uint32_t method) {
    static std::map<uint32_t, Bytes> packed;
    // The packed bytes are kept across tests, and each caller gets its own copy on disk. Call this
    // before any SystemFaults object exists, or a fault on a.zbx could strike while the archive is
    // being prepared.
    if (!packed.count(method)) {
        TempDir scratch;
        WriterOptions options;
        options.encoder.method = method;
        ArchiveWriter writer(options);
        addContents(writer);
        std::string error;
        // An ASSERT cannot be used here, as it returns without a value and this function returns a
        // string.
        EXPECT_TRUE(writer.write(scratch.system("a.zbx"), error)) << error;
        packed[method] = readFile(scratch.native("a.zbx"));
    }
    writeFile(dir.native("a.zbx"), packed[method]);
    return dir.system("a.zbx");
}

// What is under an entry's name is the whole entry or nothing; no output
// file of the run is left behind under a name of its own.
void expectNoPartialFiles(const TempDir& dir) {
    std::error_code ec;
    // With the error code a missing out folder gives an empty loop instead of an exception; a run
    // that failed before creating it has left nothing behind.
    for (const auto& e : fs::recursive_directory_iterator(dir.native("out"), ec)) {
        std::string name = e.path().filename().string();
        auto expected = contents().find(name);
        if (expected == contents().end()) {
            ADD_FAILURE() << "left behind: " << e.path();
            continue;
        }
        EXPECT_EQ(readFile(e.path().string()), expected->second) << "partial " << name;
    }
}

struct ExtractFault {
    const char* what;
    FaultPlan plan;
};

// The output limits follow the order of extraction: 600 ends inside first.txt, 1000 exactly after
// it, 70000 and 299999 inside big.bin, and 301000 after both, so that last.txt finds no room.
std::vector<ExtractFault> extractFaults() {
    std::vector<ExtractFault> cases;
    for (long long room : {0LL, 600LL, 1000LL, 70000LL, 299999LL, 301000LL})
        cases.push_back({"disk full", {.writePath = "/out/", .writeRoom = room}});
    for (int at : {0, 1, 4})
        cases.push_back(
            {"write EIO", {.writePath = "/out/", .writeFailAt = at, .writeError = EIO}});
    cases.push_back({"close EIO", {.closePath = "/out/", .closeError = EIO}});
    // This fault is met only if extraction renames its output into place, which the check on the
    // fault count therefore also demands.
    cases.push_back({"rename EXDEV", {.renameError = EXDEV}});
    for (int at : {0, 1, 2, 3, 6})
        cases.push_back({"archive read EIO", {.readPath = "a.zbx", .readFailAt = at}});
    // Here the archive just ends early, without an error code. At 150000 bytes it ends inside the
    // data of big.bin.
    for (long long room : {20LL, 5000LL, 150000LL})
        cases.push_back({"archive read breaks off", {.readPath = "a.zbx", .readRoom = room}});
    return cases;
}

class ExtractionFaults : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ExtractionFaults, EndWithAnErrorAndNoPartialFile) {
    for (const ExtractFault& c : extractFaults()) {
        SCOPED_TRACE(std::string(c.what) + " room " + std::to_string(c.plan.writeRoom) + "/" +
                     std::to_string(c.plan.readRoom) + " at " + std::to_string(c.plan.writeFailAt) +
                     "/" + std::to_string(c.plan.readFailAt));
        TempDir dir;
        std::string archive = makeArchive(dir, GetParam());
        ArchiveExtractor engine;
        EngineError error;
        int faults;
        {
            SystemFaults injected(c.plan);
            error = extractArchive(engine, archive, dir.system("out"));
            faults = injected.faults();
        }
        // A fault that never struck would leave a run that rightly succeeds, so this tells a bad
        // table row from a bad engine.
        ASSERT_GT(faults, 0) << "the fault was never met";
        EXPECT_NE(error, kOk);
        expectNoPartialFiles(dir);
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, ExtractionFaults, ::testing::Values(0u, 3u, 6u, 7u));

TEST(ExtractionFaults, AWriteErrorIsTheEnginesWriteFailure) {
    TempDir dir;
    std::string archive = makeArchive(dir, 0);
    ArchiveExtractor engine;
    // first.txt fits into the 5000 bytes, so the disk fills up 4000 bytes into big.bin.
    SystemFaults injected({.writePath = "/out/", .writeRoom = 5000});
    EXPECT_EQ(extractArchive(engine, archive, dir.system("out")), kErrWriteFailed);
    EXPECT_EQ(platformLastError(), PlatformError(ENOSPC));
}

// The limit lies far above the 301007 bytes written, so the fault layer is in place but never
// strikes. This shows that the errors in the other tests come from the faults and not from the
// layer.
TEST(ExtractionFaults, WithoutFaultsTheSameRunSucceeds) {
    TempDir dir;
    std::string archive = makeArchive(dir, 3);
    ArchiveExtractor engine;
    SystemFaults injected({.writePath = "/out/", .writeRoom = 1 << 30});
    EXPECT_EQ(extractArchive(engine, archive, dir.system("out")), kOk);
    for (const auto& [name, data] : contents())
        EXPECT_EQ(readFile(dir.native("out/" + name)), data);
}

// One row for the writer: the fault and the error code it must leave behind. A reason of 0 means
// that no code is checked, nor the wording of the message.
struct WriteFault {
    const char* what;
    FaultPlan plan;
    int reason;  // what platformLastError must tell afterwards
};

std::vector<WriteFault> writeFaults() {
    std::vector<WriteFault> cases;
    for (long long room : {0LL, 10LL, 900LL, 5000LL})
        cases.push_back({"disk full", {.writePath = "a.zbx", .writeRoom = room}, ENOSPC});
    for (int at : {0, 2})
        cases.push_back(
            {"write EIO", {.writePath = "a.zbx", .writeFailAt = at, .writeError = EIO}, EIO});
    cases.push_back({"close EIO", {.closePath = "a.zbx", .closeError = EIO}, EIO});
    for (int at : {0, 1, 2})
        cases.push_back({"input read EIO", {.readPath = "/in/", .readFailAt = at}, EIO});
    // A short read tells no reason of its own.
    cases.push_back({"input read breaks off", {.readPath = "/in/", .readRoom = 70000}, 0});
    return cases;
}

class WritingFaults : public ::testing::TestWithParam<uint32_t> {};

TEST_P(WritingFaults, EndWithAnErrorAndNoArchiveLeft) {
    for (const WriteFault& c : writeFaults()) {
        SCOPED_TRACE(std::string(c.what) + " room " + std::to_string(c.plan.writeRoom) + "/" +
                     std::to_string(c.plan.readRoom) + " at " + std::to_string(c.plan.writeFailAt) +
                     "/" + std::to_string(c.plan.readFailAt));
        TempDir dir;
        // The input lies on disk and not in memory, so that faults on reading it can strike.
        for (const auto& [name, data] : contents()) {
            fs::create_directories(dir.native("in"));
            writeFile(dir.native("in/" + name), data);
        }
        WriterOptions options;
        options.encoder.method = GetParam();
        ArchiveWriter writer(options);
        std::string error;
        // The path is added before the faults start, so they can only strike within write.
        ASSERT_TRUE(writer.addPath(dir.system("in"), error)) << error;
        bool written;
        int faults;
        PlatformError reason;
        {
            SystemFaults injected(c.plan);
            written = writer.write(dir.system("a.zbx"), error);
            // The reason is taken straight after write, before another call can replace the last
            // error.
            reason = platformLastError();
            faults = injected.faults();
        }
        ASSERT_GT(faults, 0) << "the fault was never met";
        EXPECT_FALSE(written);
        EXPECT_FALSE(error.empty());
        if (c.reason) {
            EXPECT_EQ(reason, PlatformError(c.reason)) << error;
        }
        EXPECT_FALSE(exists(dir.native("a.zbx"))) << error;
        if (c.reason) {
            // rfind with position 0 only looks at the start, so this asks for a message that
            // begins with "cannot ".
            EXPECT_EQ(error.rfind("cannot ", 0), 0u) << error;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, WritingFaults, ::testing::Values(0u, 3u, 7u));

TEST(WritingFaults, AFailedWriteToAPipeLeavesThePipe) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.native("pipe").c_str(), 0600), 0);
    // Without O_NONBLOCK this open would itself wait for a writer, which the same thread opens
    // only later.
    int reader = open(dir.native("pipe").c_str(), O_RDONLY | O_NONBLOCK);  // lets the write open
    ASSERT_GE(reader, 0);
    ArchiveWriter writer(WriterOptions{});
    addContents(writer);
    std::string error;
    {
        // The very first write fails, so nothing piles up in a pipe that nobody drains.
        SystemFaults injected({.writePath = "pipe", .writeFailAt = 0, .writeError = EIO});
        EXPECT_FALSE(writer.write(dir.system("pipe"), error));
    }
    close(reader);
    struct stat st;
    // A failed regular archive is removed, but a pipe was there before the run and must stay.
    // lstat looks at the name itself and follows no link.
    ASSERT_EQ(lstat(dir.native("pipe").c_str(), &st), 0) << "the pipe was deleted";
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
}  // namespace zbx::test

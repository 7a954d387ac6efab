// What an extraction leaves behind when it fails: a cut-off volume gives no
// short file, a failed or killed replace keeps the old file, an entry never
// lands on its own archive, and nothing is changed through a link.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/hostile/hostile_run.h"
#include "writer/sfx_builder.h"

namespace zbx::hostile {
namespace {

namespace fs = std::filesystem;

const std::string kTool = std::string(ZOBRIX_BINARY_DIR) + "/tools/zobrix";
const std::string kStub = std::string(ZOBRIX_BINARY_DIR) + "/shell/zobrix-sfx";

// A wrong name does not stop the test: ADD_FAILURE marks it failed and returns, so the caller goes
// on with a default Case.
Case caseNamed(const std::string& name) {
    for (const Case& c : hostileCases())
        if (c.name == name) return c;
    ADD_FAILURE() << "no case " << name;
    return Case{};
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Names in `folder` left by the write-then-rename scheme.
std::vector<std::string> leftoverTemporaries(const std::string& folder) {
    std::vector<std::string> found;
    // With the error_code overload a folder that does not exist gives an empty list, not an
    // exception. The extension runs from the last dot, so `f.bin.~zx` is matched by `.~zx`.
    std::error_code e;
    for (const auto& item : fs::recursive_directory_iterator(folder, e))
        if (item.path().extension() == ".~zx") found.push_back(item.path().string());
    return found;
}

// Only the program's path is quoted here. `arguments` reaches the shell as written, so callers
// quote the paths they build themselves.
std::string tool(const std::string& arguments) {
    return shellQuoted(kTool) + " " + arguments;
}

// One stored entry; `crc` 0 gives the right CRC of `data`.
Bytes oneEntry(const std::string& name, const Bytes& data, uint32_t crc = 0) {
    FileFields f;
    f.name = name;
    // Zero stands for "not given", so a stored CRC of 0 cannot be asked for through this
    // parameter.
    if (crc) {
        f.crcOfData = false;
        f.crc = crc;
    }
    return join({mainHeader(), fileEntry(f, data), endBlock()});
}

// The destructor removes the work folder even when an ASSERT leaves the test early. Declared
// inside a loop, it gives each round a new folder, so files of one round cannot decide the next.
struct Scratch {
    Work w = makeWork();
    ~Scratch() { removeWork(w); }
};

TEST(CutVolume, ToolExtractAndTestFailAndLeaveNoFile) {
    for (const char* name : {"volume_1_cut_short_method0", "volume_1_cut_short_method7",
                             "volume_2_cut_short_method3"}) {
        Scratch s;
        std::string archive = placeArchive(caseNamed(name), s.w);
        RunResult x = runIn(s.w.root + "/cwd", tool("x " + shellQuoted(archive) + " -o " +
                                                    shellQuoted(s.w.out()) + " -y"));
        EXPECT_EQ(x.status, 4) << name << ": " << x.output;
        EXPECT_NE(x.output.find("28063"), std::string::npos) << x.output;
        EXPECT_FALSE(fs::exists(s.w.out() + "/split.bin")) << name;
        EXPECT_EQ(leftoverTemporaries(s.w.out()), std::vector<std::string>{}) << name;
        RunResult t = runIn(s.w.root + "/cwd", tool("t " + shellQuoted(archive)));
        EXPECT_EQ(t.status, 4) << name << ": " << t.output;
    }
}

TEST(CutVolume, CompleteVolumesStillExtract) {
    // Split entries as such are not refused: the same shape, nothing cut.
    Scratch s;
    std::string source = s.w.root + "/split.bin";
    Bytes data(150000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i * 7919) >> 3);
    writeBytes(source, data);
    RunResult made = runIn(s.w.root, tool("create whole.zbx split.bin -m 3 --volume-size 40k"));
    ASSERT_EQ(made.status, 0) << made.output;
    RunResult x = runIn(s.w.root, tool("x whole.zbx -o whole-out -y"));
    EXPECT_EQ(x.status, 0) << x.output;
    EXPECT_EQ(readBytes(s.w.root + "/whole-out/split.bin"), data);
    EXPECT_EQ(leftoverTemporaries(s.w.root + "/whole-out"), std::vector<std::string>{});
}

std::string languageText() {
    std::ifstream f(std::string(ZOBRIX_SOURCE_DIR) + "/languages/en.txt", std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(CutVolume, LinuxStubEndsWithDamagedData) {
    // The existence check has to come first, since file_size throws on a missing file.
    if (!fs::exists(kStub) || fs::file_size(kStub) + 16384 > kArchiveHeaderWindow)
        GTEST_SKIP() << "no Linux stub that can carry an archive in this tree";
    for (const char* name : {"volume_1_cut_short_method0", "volume_2_cut_short_method7"}) {
        Scratch s;
        std::string archive = placeArchive(caseNamed(name), s.w);
        SfxBuildRequest request;
        request.stubPath = kStub;
        request.archivePath = archive;
        // cutVolumes has already put setup.001 and setup.002 in the root, so the installer must
        // stand there under the stem `setup` to have its volumes beside it.
        request.outputPath = s.w.root + "/setup.bin";  // volumes setup.001, setup.002
        request.languageText = languageText();
        request.languageCode = "en";
        request.settings.silent = 1;
        SfxBuildReport report;
        std::string error;
        ASSERT_TRUE(buildSfx(request, report, error)) << error;
        fs::create_directories(s.w.root + "/tmp");
        RunResult r = runIn(s.w.root + "/cwd", "env TMPDIR=" + shellQuoted(s.w.root + "/tmp") +
                                                   " " + shellQuoted(request.outputPath));
        EXPECT_EQ(r.status, 4) << name << ": " << r.output;  // 28063, not 8 (no setup program)
    }
}

TEST(ArchiveGuard, ArchiveAndFolderSpelledAnotherWay) {
    // (folder the tool runs in, its arguments): each spelling names the
    // archive self/self.zbx and an output folder that holds it.
    const std::pair<const char*, const char*> runs[] = {
        {"self", "x ../self/self.zbx -y"},
        {"self", "x self.zbx -o ../self -y"},
        {"cwd", "x ../self/self.zbx -o ../self -y"},
        {"cwd", "x ../self//self.zbx -o ../cwd/../self/ -y"},
        {"cwd", "x ../via-link/self.zbx -o ../self -y"},
    };
    // Paths resolve from the folder given first: in the fourth run, `../cwd/../self/` leaves cwd,
    // enters it again and crosses over to self. The spellings differ as strings yet reach the same
    // file, so comparing path strings is not enough.
    for (const auto& [folder, arguments] : runs) {
        Scratch s;
        Bytes archive = oneEntry("self.zbx", Bytes(300, 's'));
        // The entry carries the archive's own name, so extracting into self/ aims at the file
        // being read. Landing there would leave 300 bytes of `s`, which the byte comparison below
        // would show.
        writeBytes(s.w.root + "/self/self.zbx", archive);
        fs::create_directory_symlink(s.w.root + "/self", s.w.root + "/via-link");
        RunResult r = runIn(s.w.root + "/" + folder, tool(arguments));
        EXPECT_NE(r.status, 0) << arguments << ": " << r.output;
        EXPECT_NE(r.output.find("28058"), std::string::npos) << arguments << ": " << r.output;
        EXPECT_EQ(readBytes(s.w.root + "/self/self.zbx"), archive) << arguments;
    }
}

// The old file stays when the new one cannot be written to the end: a file
// size limit makes the disk "full" for the tool alone.
TEST(FailedReplace, WriteErrorKeepsTheOldFile) {
    Scratch s;
    Bytes old = text("the old contents");
    Bytes fresh(300000);
    // The shift term moves the pattern on every 512 bytes: byte 0 is 0, while byte 512 is 512 *
    // 131 + 1, which is 1 modulo 256.
    for (size_t i = 0; i < fresh.size(); ++i) fresh[i] = uint8_t(i * 131 + (i >> 9));
    writeBytes(s.w.root + "/a.zbx", oneEntry("f.bin", fresh));
    writeBytes(s.w.out() + "/f.bin", old);
    // An ignored signal stays ignored across exec, so the write past 100000 bytes fails with an
    // error the tool can handle, where the default action would kill it. tool() has already quoted
    // its path; shellQuoted escapes those quotes so that they survive into the inner shell.
    std::string command = "sh -c " + shellQuoted("trap '' XFSZ; exec prlimit --fsize=100000 " +
                                                 tool("x ../a.zbx -o ../out -y"));
    RunResult r = runIn(s.w.root + "/cwd", command);
    EXPECT_EQ(r.status, 6) << r.output;  // 28004
    EXPECT_EQ(readBytes(s.w.out() + "/f.bin"), old);
    EXPECT_EQ(leftoverTemporaries(s.w.out()), std::vector<std::string>{});
}

TEST(FailedReplace, KilledRunLeavesAtMostATemporary) {
    Scratch s;
    Bytes old = text("the old contents");
    Bytes fresh(300000, 'n');
    writeBytes(s.w.root + "/a.zbx", oneEntry("f.bin", fresh));
    writeBytes(s.w.out() + "/f.bin", old);
    // SIGXFSZ not ignored: the tool is killed in the middle of the write.
    std::string command = "prlimit --fsize=100000 " + tool("x ../a.zbx -o ../out -y");
    RunResult r = runIn(s.w.root + "/cwd", command);
    // On x86 Linux SIGXFSZ is 25, so the expected status is 153.
    EXPECT_EQ(r.status, 128 + SIGXFSZ) << r.output;
    EXPECT_EQ(readBytes(s.w.out() + "/f.bin"), old);
    // A killed process cannot clean up, so one temporary is accepted. f.bin itself must still be
    // the old file, because new data may take that name only once it is complete.
    EXPECT_LE(leftoverTemporaries(s.w.out()).size(), 1u);
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(s.w.out()))
        if (item.path().extension() != ".~zx") names.push_back(item.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"f.bin"});
}

TEST(FailedReplace, DamagedEntryKeepsTheOldFile) {
    Scratch s;
    Bytes old = text("the old contents");
    writeBytes(s.w.root + "/a.zbx", oneEntry("f.bin", text("new but damaged"), 0x12345678));
    writeBytes(s.w.out() + "/f.bin", old);
    RunResult r = runIn(s.w.root + "/cwd", tool("x ../a.zbx -o ../out -y"));
    EXPECT_EQ(r.status, 4) << r.output;  // 28063
    EXPECT_EQ(readBytes(s.w.out() + "/f.bin"), old);
    EXPECT_EQ(leftoverTemporaries(s.w.out()), std::vector<std::string>{});
}

TEST(SharedFile, ReadOnlyHardLinkKeepsItsModeAndBytes) {
    Scratch s;
    std::string outside = s.w.outside() + "/ro.txt";
    writeBytes(outside, text("shared"));
    ASSERT_EQ(chmod(outside.c_str(), 0444), 0);
    // Both names share one inode, so writing to out/ro.txt in place, or changing its mode, would
    // alter the outside file too. Only putting a new file under the name leaves it alone.
    fs::create_hard_link(outside, s.w.out() + "/ro.txt");
    writeBytes(s.w.root + "/a.zbx", oneEntry("ro.txt", text("replaced")));
    // The order matters: the `-y` run replaces the link first, so the run without it finds
    // `replaced` already there and the last check holds for both. `*answer` is the first
    // character, a space or the terminating zero, which picks status 0 or 1.
    for (const char* answer : {" -y", ""}) {
        RunResult r = runIn(s.w.root + "/cwd", tool(std::string("x ../a.zbx -o ../out") + answer));
        // Without -y and nobody to ask, the file of the first run is kept (status 1).
        EXPECT_EQ(r.status, *answer ? 0 : 1) << r.output;
        struct stat st;
        ASSERT_EQ(stat(outside.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0444u) << answer;
        EXPECT_EQ(readBytes(outside), text("shared")) << answer;
        EXPECT_EQ(readBytes(s.w.out() + "/ro.txt"), text("replaced")) << answer;
    }
}

TEST(SharedFile, SuccessLeavesNoTemporaryAndKeepsTheStoredMode) {
    Scratch s;
    FileFields f;
    f.name = "sub\\ro.txt";
    f.attributes = 0x21;  // read-only
    writeBytes(s.w.root + "/a.zbx", join({mainHeader(), fileEntry(f, text("x")), endBlock()}));
    RunResult r = runIn(s.w.root + "/cwd", tool("x ../a.zbx -o ../out -y"));
    EXPECT_EQ(r.status, 0) << r.output;
    struct stat st;
    ASSERT_EQ(stat((s.w.out() + "/sub/ro.txt").c_str(), &st), 0);
    // Only the three write bits are tested: 0444 & 0222 is 0, while 0644 & 0222 would leave 0200.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(leftoverTemporaries(s.w.out()), std::vector<std::string>{});
}

}  // namespace
}  // namespace zbx::hostile

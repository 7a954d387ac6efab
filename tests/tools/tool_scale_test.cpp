// The zobrix tool on long and unusual work: the progress line on a terminal
// (and nothing without one), symbolic links, names the archive's code page
// cannot hold, reproducible output with SOURCE_DATE_EPOCH.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "tests/engine/engine_test_support.h"

namespace zbx::test {
namespace {

namespace fs = std::filesystem;

// Runs the tool on large, linked, oddly named and repeated input and checks what it prints, stores
// and uses in memory. zobrix() runs it with stderr going to a file, while onTerminal() gives it a
// pseudo-terminal, so the two together show what depends on a terminal. Tests build a tree under
// src, pack it, and mostly extract it again to compare contents. Both helpers overwrite their log
// on every run, so a result describes one command only.
const std::string kTool = std::string(ZOBRIX_BINARY_DIR) + "/tools/zobrix";

struct Result {
    int status = -1;
    std::string err;
};

// `zobrix ARGS` in `folder`, stdin empty, stderr kept; `prefix` goes before
// the command (environment settings).
Result zobrix(const std::string& folder, const std::string& arguments,
              const std::string& prefix = std::string()) {
    std::string err = folder + "/.stderr";
    // The prefix stands after &&, directly before the tool, so a setting such as
    // SOURCE_DATE_EPOCH=... reaches the tool and not the cd. A single > empties the log first,
    // which keeps warnings of earlier runs out of err.
    std::string command = "cd '" + folder + "' && " + prefix + " " + kTool + " " + arguments +
                          " </dev/null >/dev/null 2>'" + err + "'";
    Result r;
    r.status = WEXITSTATUS(std::system(command.c_str()));
    Bytes e = readFile(err);
    r.err.assign(e.begin(), e.end());
    return r;
}

// The same under a pseudo-terminal (script(1)): everything it printed.
std::string onTerminal(const std::string& folder, const std::string& arguments) {
    std::string log = folder + "/.terminal";
    // script's -e passes on the exit status of the command, so the check below sees the tool's own
    // result; -q drops script's start and end messages. Its transcript goes to /dev/null because
    // the same text arrives on stdout. The arguments sit inside double quotes, so they must not
    // contain double quotes themselves.
    std::string command = "cd '" + folder + "' && script -qec \"" + kTool + " " + arguments +
                          "\" /dev/null </dev/null >'" + log + "' 2>&1";
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 0) << arguments;
    Bytes b = readFile(log);
    return std::string(b.begin(), b.end());
}

TEST(ToolScale, ProgressLineOnATerminalOnly) {
    TempDir dir;
    writeFile(dir.native("src/big.bin"), randomBytes(3 << 20, 7));
    writeFile(dir.native("src/small.txt"), textBytes("small"));
    std::string created = onTerminal(dir.native(), "create -m 1 a.zbx src");
    // Speed and remaining time vary from run to run, so only the fixed parts of the line are
    // looked for.
    EXPECT_NE(created.find("/s, "), std::string::npos) << created;
    EXPECT_NE(created.find("left"), std::string::npos) << created;
    std::string extracted = onTerminal(dir.native(), "x a.zbx -o out");
    EXPECT_NE(extracted.find("elapsed"), std::string::npos) << extracted;
    EXPECT_NE(extracted.find("src/big.bin"), std::string::npos) << extracted;
    EXPECT_NE(onTerminal(dir.native(), "t a.zbx").find("100%"), std::string::npos);
#if !defined(__SANITIZE_ADDRESS__)  // the Linux stub is then too large for an installer
    std::string built =
        onTerminal(dir.native(), "sfx -o setup --stub linux --run-command src/small.txt src");
    EXPECT_NE(built.find("elapsed"), std::string::npos) << built;
    EXPECT_NE(built.find("src/big.bin"), std::string::npos) << built;
    // The same build with -q must show no progress line. It writes to setup2, so the installer
    // built above is not in its way.
    EXPECT_EQ(
        onTerminal(dir.native(), "sfx -q -o setup2 --stub linux --run-command src/small.txt src")
            .find("elapsed"),
        std::string::npos);
#endif
    // Quiet on a terminal, and nothing when stderr is no terminal.
    EXPECT_EQ(onTerminal(dir.native(), "t -q a.zbx").find("elapsed"), std::string::npos);
    Result plain = zobrix(dir.native(), "x a.zbx -y -o out2");
    EXPECT_EQ(plain.status, 0);
    // Compared with the empty string, so even a single warning on an ordinary extraction fails the
    // test.
    EXPECT_EQ(plain.err, "");
}

TEST(ToolScale, CreatingDoesNotHoldTheLzOperationsOfAWholeEntry) {
    // Random data gives about one operation per byte: held for the whole
    // entry, they took over 16 times the input (1.8 GB for 100 MB).
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's own memory would be measured too";
#endif
    TempDir dir;
    const size_t size = size_t(40) << 20;
    writeFile(dir.native("big.bin"), randomBytes(size, 11));
    ASSERT_EQ(zobrix(dir.native(), "a big.zbx big.bin -m 1").status, 0);
    struct rusage usage;
    // This reports the largest child waited for so far in this process, not the latest one. The
    // reading is therefore taken before the t run below, and a bigger child from an earlier test
    // in the same process would count as well.
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    double peakMiB = double(usage.ru_maxrss) / 1024;  // KiB on Linux
    // For 40 MiB of input the limit is 7 * 40 = 280 MiB, well below the 640 MiB that 16 times the
    // input would take.
    EXPECT_LT(peakMiB, 7.0 * double(size >> 20)) << "peak " << peakMiB << " MiB";
    EXPECT_EQ(zobrix(dir.native(), "t big.zbx").status, 0);
}

TEST(ToolScale, SymbolicLinksAreNeverDroppedSilently) {
    TempDir dir;
    writeFile(dir.native("src/real.txt"), textBytes("real"));
    fs::create_symlink("real.txt", dir.native("src/link.txt"));
    fs::create_symlink("/nonexistent/zobrix", dir.native("src/dangling"));
    fs::create_directories(dir.native("elsewhere"));
    writeFile(dir.native("elsewhere/far.txt"), textBytes("far"));
    fs::create_symlink("../elsewhere", dir.native("src/folder"));
    // Followed, src/folder/up leads back to the folder that holds src, and so to src/folder again
    // without end. The --dereference run below must still finish.
    fs::create_symlink("..", dir.native("elsewhere/up"));  // a loop once followed

    Result warned = zobrix(dir.native(), "a w.zbx src");
    EXPECT_EQ(warned.status, 0) << warned.err;
    // One link to a file, one to nothing and one to a folder; each has to be named in its own
    // warning.
    for (const char* link : {"src/link.txt", "src/dangling", "src/folder"})
        EXPECT_NE(warned.err.find(std::string("symbolic link ") + link), std::string::npos)
            << link << ": " << warned.err;
    ASSERT_EQ(zobrix(dir.native(), "x w.zbx -o w").status, 0);
    EXPECT_TRUE(exists(dir.native("w/src/real.txt")));
    // symlink_status() looks at the link itself. A plain exists() would follow it and miss a link
    // that was extracted but points nowhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.native("w/src/link.txt"))));

    Result followed = zobrix(dir.native(), "a d.zbx src --dereference");
    EXPECT_EQ(followed.status, 0) << followed.err;
    // A link without a target cannot be followed, so it is still named on stderr, while the run as
    // a whole succeeds.
    EXPECT_NE(followed.err.find("dangling"), std::string::npos) << followed.err;
    ASSERT_EQ(zobrix(dir.native(), "x d.zbx -o d").status, 0);
    EXPECT_EQ(readFile(dir.native("d/src/link.txt")), textBytes("real"));
    EXPECT_EQ(readFile(dir.native("d/src/folder/far.txt")), textBytes("far"));
    // Reading through a link would give the same contents, so this shows that a real file was
    // stored.
    EXPECT_FALSE(fs::is_symlink(dir.native("d/src/link.txt")));
}

TEST(ToolScale, NamesOutsideWindows1252AreNamedOrSkipped) {
    TempDir dir;
    // The bytes C3 A9 are U+00E9 in UTF-8, a character that Windows-1252 has; it has none for the
    // snowman in the next name.
    writeFile(dir.native("src/ok \xC3\xA9.txt"), textBytes("fine"));
    writeFile(dir.native("src/snow \xE2\x98\x83.txt"), textBytes("no"));  // U+2603
    Result stopped = zobrix(dir.native(), "a a.zbx src");
    EXPECT_EQ(stopped.status, 5);
    EXPECT_NE(stopped.err.find("src/snow \xE2\x98\x83.txt"), std::string::npos) << stopped.err;
    EXPECT_NE(stopped.err.find("--skip-unrepresentable"), std::string::npos) << stopped.err;
    // One name that cannot be stored stops the whole archive, including the file that could have
    // been packed.
    EXPECT_FALSE(exists(dir.native("a.zbx")));
    Result skipped = zobrix(dir.native(), "a a.zbx src --skip-unrepresentable");
    EXPECT_EQ(skipped.status, 0) << skipped.err;
    EXPECT_NE(skipped.err.find("skipped src/snow"), std::string::npos) << skipped.err;
    ASSERT_EQ(zobrix(dir.native(), "x a.zbx -o out").status, 0);
    // The accented name must come back as the same UTF-8 bytes it had on disk.
    EXPECT_EQ(readFile(dir.native("out/src/ok \xC3\xA9.txt")), textBytes("fine"));
}

TEST(ToolScale, SameInputsGiveTheSameBytesAndSourceDateEpochClampsTimes) {
    TempDir dir;
    writeFile(dir.native("src/a.txt"), textBytes("alpha"));
    writeFile(dir.native("src/b.bin"), randomBytes(40000, 3));
    // The test's files are written now, later than this time, so the clamp applies to them.
    const std::string epoch = "SOURCE_DATE_EPOCH=1700000000";
    const std::string root = std::string(ZOBRIX_SOURCE_DIR) + "/tests/crypto/fixtures/root.key";
    ASSERT_EQ(zobrix(dir.native(), "keygen signer").status, 0);
    ASSERT_EQ(zobrix(dir.native(), "certify --root '" + root +
                                       "' --signer signer.pub --name Repro -o signer.cert")
                  .status,
              0);
    // Starts with a space because it is appended directly to the argument strings below.
    const std::string sign = " --sign signer.key --certificate signer.cert";
    // The installer: on the Win32 stub when that tree is built, else on the
    // Linux stub (too large for an installer when built with sanitizers).
    std::string stub = std::string(ZOBRIX_SOURCE_DIR) + "/build/win32/shell/zobrix-sfx.exe";
    bool installer = true;
    if (!exists(stub)) {
        stub = "linux";
#if defined(__SANITIZE_ADDRESS__)
        // Only the installer part is left out; both archives are still built and compared.
        installer = false;
#endif
    }
    for (const char* name : {"one", "two"}) {
        std::string n = name;
        ASSERT_EQ(zobrix(dir.native(), "a " + n + ".zbx src", epoch).status, 0);
        // The signed archives are compared byte for byte too, so the signature itself must not
        // vary between runs.
        ASSERT_EQ(zobrix(dir.native(), "a " + n + "-signed.zbx src" + sign, epoch).status, 0);
        if (installer) {
            Result built = zobrix(dir.native(),
                                  "sfx -o " + n + ".exe --stub '" + stub + "' --languages-dir '" +
                                      std::string(ZOBRIX_SOURCE_DIR) + "/languages' src" + sign,
                                  epoch);
            ASSERT_EQ(built.status, 0) << built.err;
        }
        // The pause comes after the first round only; sleep(0) returns at once after the second.
        sleep(n == "one" ? 2 : 0);  // a second apart: the clock would show
    }
    EXPECT_EQ(readFile(dir.native("one.zbx")), readFile(dir.native("two.zbx")));
    EXPECT_EQ(readFile(dir.native("one-signed.zbx")), readFile(dir.native("two-signed.zbx")));
    if (installer) {
        EXPECT_EQ(readFile(dir.native("one.exe")), readFile(dir.native("two.exe")));
    }
    // Files newer than the epoch are stored with the epoch's time.
    ASSERT_EQ(zobrix(dir.native(), "x one.zbx -o out").status, 0);
    struct stat st;
    ASSERT_EQ(stat(dir.native("out/src/a.txt").c_str(), &st), 0);
    // Extraction restores the stored time, so the file's own date shows what the archive holds.
    EXPECT_EQ(st.st_mtime, 1700000000);
}

}  // namespace
}  // namespace zbx::test

// The zobrix tool end to end: create then extract keeps bytes, names, times
// and attributes; exit statuses; answers when there is no terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>

#include <functional>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/engine/engine_test_support.h"

namespace zbx::test {
namespace {

namespace fs = std::filesystem;

// Starts the built command-line program through the shell and judges it by its exit status, its
// captured output and the files it leaves behind. Most commands are put together with quote() and
// go through run(), which takes away the terminal and drops the error stream; two tests open a
// pipe of their own because they need that stream. A test that needs files works in its own
// TempDir, so results do not depend on the order of the tests. Within a test the order does
// matter, as later runs often read, replace or damage what earlier ones wrote.
const std::string kTool = std::string(ZOBRIX_BINARY_DIR) + "/tools/zobrix";

// Single quotes make the shell take spaces, backslashes and * literally. The text goes in as it
// stands, so s must hold no single quote itself, which would end the quoting early.
std::string quote(const std::string& s) {
    return "'" + s + "'";
}

// Runs the tool with no terminal on its input; returns the exit status.
int run(const std::string& arguments, std::string* output = nullptr) {
    // The empty input makes a question meet end of file at once instead of hanging the test run.
    std::string command = kTool + " " + arguments + " </dev/null 2>/dev/null";
    if (!output) return WEXITSTATUS(std::system((command + " >/dev/null").c_str()));
    FILE* pipe = popen(command.c_str(), "r");
    // Exit statuses lie between 0 and 255, so -1 cannot be mistaken for one a test expects.
    if (!pipe) return -1;
    char buffer[4096];
    size_t n;
    // Lets a caller reuse one string: it ends up holding the output of this run alone.
    output->clear();
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
    // The loop above has read to the end of the output, so the tool is not cut off by a closed
    // pipe; pclose then waits for it and yields its status.
    return WEXITSTATUS(pclose(pipe));
}

// Gives the access and the modification time the same value. A symbolic link would be changed
// itself, not its target.
void setTimes(const std::string& path, time_t seconds, long nanoseconds) {
    struct timespec t[2];
    t[0].tv_sec = t[1].tv_sec = seconds;
    t[0].tv_nsec = t[1].tv_nsec = nanoseconds;
    utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW);
}

// The source tree for several tests: three files of 3, 70000 and 0 bytes, nested folders, an empty
// folder, and a name with a space and non-ASCII letters. ListJson relies on these exact sizes and
// names, so a change here must be carried over to its list.
struct Tree {
    TempDir dir;
    Tree() {
        writeFile(dir.native("src/top.txt"), textBytes("top"));
        writeFile(dir.native("src/sub/caf\xC3\xA9 \xE2\x82\xAC.txt"), randomBytes(70000, 2));
        writeFile(dir.native("src/sub/deeper/empty.bin"), {});
        fs::create_directories(dir.native("src/empty folder"));
        // The times are set after the writes, since writing a file would move its modification
        // time again. The 123456700 ns are a multiple of 100, so nothing is lost at the 100 ns
        // precision the tests compare.
        setTimes(dir.native("src/top.txt"), 1000000000, 123456700);
        setTimes(dir.native("src/sub/deeper/empty.bin"), 1234567890, 0);
        // Read-only comes last: an ordinary user could not open the file for writing afterwards.
        // It is the one file here made without write permission, which gives the attribute check
        // something to tell apart.
        chmod(dir.native("src/top.txt").c_str(), 0444);
    }
};

TEST(Tool, CreateThenExtractKeepsBytesNamesTimesAndAttributes) {
    Tree t;
    // The archive lies beside src and not in it, so it cannot become part of its own input.
    ASSERT_EQ(run("create " + quote(t.dir.native("a.zbx")) + " " + quote(t.dir.native("src"))), 0);
    ASSERT_EQ(run("x " + quote(t.dir.native("a.zbx")) + " -o " + quote(t.dir.native("out"))), 0);
    for (const char* name :
         {"top.txt", "sub/caf\xC3\xA9 \xE2\x82\xAC.txt", "sub/deeper/empty.bin"}) {
        std::string a = t.dir.native(std::string("src/") + name);
        // Entries keep the name of the folder that was given, so src/top.txt comes out as
        // out/src/top.txt.
        std::string b = t.dir.native(std::string("out/src/") + name);
        // Stops the test here if the file is missing, because the stat results below would then be
        // meaningless.
        ASSERT_TRUE(exists(b)) << name;
        EXPECT_EQ(readFile(a), readFile(b)) << name;
        struct stat sa, sb;
        stat(a.c_str(), &sa);
        stat(b.c_str(), &sb);
        EXPECT_EQ(sa.st_mtim.tv_sec, sb.st_mtim.tv_sec) << name;
        // Compares in steps of 100 ns: 123456789 and 123456700 both give 1234567. This matters for
        // the file whose time was not set by hand and may have any nanoseconds.
        EXPECT_EQ(sa.st_mtim.tv_nsec / 100, sb.st_mtim.tv_nsec / 100) << name;
        // Compares only whether anyone may write, not the full mode: 0444 gives 0, while 0644 and
        // 0600 both give 1. Differences that come from the umask therefore do not count.
        EXPECT_EQ(sa.st_mode & 0222 ? 1 : 0, sb.st_mode & 0222 ? 1 : 0) << name;
    }
    // No file lies below this folder, so it can only reappear if the archive has an entry for the
    // folder itself.
    EXPECT_TRUE(fs::is_directory(t.dir.native("out/src/empty folder")));
    EXPECT_EQ(run("t " + quote(t.dir.native("a.zbx"))), 0);
}

TEST(Tool, ListJsonHasTheSummaryAndTheEntries) {
    Tree t;
    // Method 0 stores the data unpacked, which fixes the sizes expected below: 3 + 70000 + 0 =
    // 70003 both packed and unpacked, hence ratio 100. The double quotes in the comment show that
    // the JSON output escapes them.
    ASSERT_EQ(run("a " + quote(t.dir.native("a.zbx")) + " " + quote(t.dir.native("src")) +
                  " -m 0 --comment 'hello \"world\"' --comment-encoding utf16"),
              0);
    std::string out;
    ASSERT_EQ(run("l " + quote(t.dir.native("a.zbx")) + " --json", &out), 0);
    // Each text is looked for on its own anywhere in the output, so order and nesting are not
    // checked. Keys that end at the colon have no fixed value here. The file count stays 3
    // although the entries include folders.
    for (const char* key : {"\"newFormat\":1",
                            "\"versionMajor\":2",
                            "\"versionMinor\":0",
                            "\"dictionaryKiB\":32",
                            "\"commentFlags\":1",
                            "\"recoveryFigure\":0",
                            "\"encryption\":0",
                            "\"solid\":false",
                            "\"creatorByte\":20",
                            "\"fileCount\":3",
                            "\"packedSize\":70003",
                            "\"unpackedSize\":70003",
                            "\"ratio\":100",
                            "\"signatureValid\":false",
                            "\"signer\":\"\"",
                            "\"signingTime\":",
                            "\"headersEncrypted\":false",
                            "\"multiVolume\":false",
                            "\"comment\":\"hello \\\"world\\\"\"",
                            "\"entries\":[",
                            "\"name\":\"src\\\\sub\\\\caf\xC3\xA9 \xE2\x82\xAC.txt\"",
                            "\"folder\":true",
                            "\"size\":70000",
                            "\"packed\":70000",
                            "\"method\":0",
                            "\"crc\":",
                            "\"attributes\":33",
                            "\"time\":\"",
                            "\"encryption\":0"})
        EXPECT_NE(out.find(key), std::string::npos) << key << " in " << out;
}

TEST(Tool, MasksAndExcludesSelectWhatIsExtracted) {
    Tree t;
    ASSERT_EQ(run("a " + quote(t.dir.native("a.zbx")) + " " + quote(t.dir.native("src"))), 0);
    // The mask is quoted so that the tool and not the shell expands it.
    ASSERT_EQ(run("x " + quote(t.dir.native("a.zbx")) + " 'src/*.txt' --exclude src/top.txt -o " +
                  quote(t.dir.native("out"))),
              0);
    EXPECT_FALSE(exists(t.dir.native("out/src/top.txt")));
    EXPECT_TRUE(exists(t.dir.native("out/src/sub/caf\xC3\xA9 \xE2\x82\xAC.txt")));
    EXPECT_FALSE(exists(t.dir.native("out/src/sub/deeper/empty.bin")));
}

TEST(Tool, WithoutATerminalExistingFilesAreSkippedUnlessDashY) {
    TempDir dir;
    writeFile(dir.native("f.txt"), textBytes("archived"));
    ASSERT_EQ(run("a " + quote(dir.native("a.zbx")) + " " + quote(dir.native("f.txt"))), 0);
    // Both texts are 8 bytes long, so the size would not reveal a replaced file; the checks below
    // compare the content.
    writeFile(dir.native("out/f.txt"), textBytes("existing"));
    // Kept because nobody could be asked: said, and the run ends with 1.
    EXPECT_EQ(run("x " + quote(dir.native("a.zbx")) + " -o " + quote(dir.native("out"))), 1);
    EXPECT_EQ(readFile(dir.native("out/f.txt")), textBytes("existing"));
    // Kept on purpose with -n: success.
    EXPECT_EQ(run("x " + quote(dir.native("a.zbx")) + " -n -o " + quote(dir.native("out"))), 0);
    EXPECT_EQ(readFile(dir.native("out/f.txt")), textBytes("existing"));
    // This run has to be the last one, as it replaces the file that the two runs before it must
    // find untouched.
    EXPECT_EQ(run("x " + quote(dir.native("a.zbx")) + " -y -o " + quote(dir.native("out"))), 0);
    EXPECT_EQ(readFile(dir.native("out/f.txt")), textBytes("archived"));
}

TEST(Tool, VolumesAndAMissingOneWithoutATerminal) {
    TempDir dir;
    // Random bytes hardly shrink, so the 20k volumes below number at least three: 50000 / 20000 =
    // 2.5. That makes setup.exe, setup.001 and setup.002.
    writeFile(dir.native("data.bin"), randomBytes(50000, 4));
    ASSERT_EQ(run("a " + quote(dir.native("setup.exe")) + " " + quote(dir.native("data.bin")) +
                  " --volume-size 20k"),
              0);
    EXPECT_TRUE(exists(dir.native("setup.001")));
    EXPECT_TRUE(exists(dir.native("setup.002")));
    EXPECT_EQ(run("x " + quote(dir.native("setup.exe")) + " -o " + quote(dir.native("out"))), 0);
    EXPECT_EQ(readFile(dir.native("out/data.bin")), readFile(dir.native("data.bin")));
    // Removed only after the complete set has been extracted, so the failure that follows is due
    // to the missing volume alone.
    fs::remove(dir.native("setup.002"));
    // Even -y does not answer the question for a volume. The new folder out2 keeps the data.bin of
    // the first run from being taken for a result of this one.
    EXPECT_EQ(run("x " + quote(dir.native("setup.exe")) + " -y -o " + quote(dir.native("out2"))),
              9);  // the new-medium question counts as cancelled
    // The part of the file held by the volumes that are still there must not be left behind as if
    // it were complete.
    EXPECT_FALSE(exists(dir.native("out2/data.bin")));
}

// One row of the status table: make gets an empty folder and puts a.zbx into it, or leaves it out,
// and status is what extracting that archive must return.
struct StatusCase {
    const char* what;
    std::function<void(const TempDir&)> make;
    int status;
};

TEST(Tool, ExitStatusesFollowTheEngineError) {
    std::vector<StatusCase> cases = {
        {"missing archive", [](const TempDir&) {}, 5},
        {"no archive in the file",
         [](const TempDir& d) { writeFile(d.native("a.zbx"), randomBytes(1000, 1)); }, 3},
        {"damaged data",
         [](const TempDir& d) {
             writeFile(d.native("a.zbx"),
                       join({mainHeader(),
                             fileEntry({.name = "x", .crc = 5, .crcOfData = false}, textBytes("x")),
                             endBlock()}));
         },
         4},
        {"damaged header",
         [](const TempDir& d) {
             Bytes e = fileEntry({.name = "x"}, textBytes("x"));
             // Changes a single bit in the entry's header and leaves its data alone, so the damage
             // has to be noticed from the header.
             e[9] ^= 1;
             writeFile(d.native("a.zbx"), join({mainHeader(), e, endBlock()}));
         },
         4},
    };
    for (const StatusCase& c : cases) {
        // A new folder for each case, so that neither an archive nor output of the case before can
        // affect the status.
        TempDir dir;
        c.make(dir);
        EXPECT_EQ(run("x " + quote(dir.native("a.zbx")) + " -o " + quote(dir.native("out"))),
                  c.status)
            << c.what;
    }
    EXPECT_EQ(run("frobnicate"), 2);  // usage errors have their own status
}

// The decoder's reason for a damaged entry: with -v only, after the code
// that the engine reports (the CRC check runs after the decoder stopped).
TEST(Tool, VerboseNamesWhyTheDecoderFoundTheEntryDamaged) {
    TempDir dir;
    // A method 1 block whose pre-code lengths are all zero: no prefix code.
    writeFile(
        dir.native("a.zbx"),
        join({mainHeader(),
              fileEntry(
                  {.name = "x", .method = 1, .unpackedSize = 100, .crc = 5, .crcOfData = false},
                  Bytes(16, 0)),
              endBlock()}));
    // Returns only what the tool writes to its error stream and checks the status on the way. The
    // options are joined straight to the path, so they must be empty or end with a space.
    auto messageOf = [&](const std::string& options) {
        std::string out;
        // The order of the redirections matters: the error stream is first pointed at the pipe,
        // then standard output is thrown away. The other way round, both would be lost.
        std::string command =
            kTool + " t " + options + quote(dir.native("a.zbx")) + " </dev/null 2>&1 >/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        EXPECT_EQ(WEXITSTATUS(pclose(pipe)), 4) << out;
        return out;
    };
    const std::string verbose = messageOf("-v ");
    EXPECT_NE(verbose.find("error 28063"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("(a block's code lengths make no prefix code)"), std::string::npos)
        << verbose;
    const std::string plain = messageOf("");
    EXPECT_NE(plain.find("error 28063"), std::string::npos) << plain;
    // Looks for a short piece of the reason, so the check also catches it without the brackets or
    // the rest of the sentence.
    EXPECT_EQ(plain.find("prefix code"), std::string::npos) << plain;
}

TEST(Tool, ExtractsTheArchiveInsideAnInstaller) {
    TempDir dir;
    writeFile(dir.native("f.txt"), textBytes("inside"));
    ASSERT_EQ(run("a " + quote(dir.native("a.zbx")) + " " + quote(dir.native("f.txt"))), 0);
    Bytes installer = randomBytes(100000, 8);  // stands for the stub and its payload
    Bytes archive = readFile(dir.native("a.zbx"));
    // The archive now begins at offset 100000, so the tool has to find its start behind bytes that
    // are not part of it.
    installer.insert(installer.end(), archive.begin(), archive.end());
    writeFile(dir.native("setup.exe"), installer);
    ASSERT_EQ(run("x " + quote(dir.native("setup.exe")) + " -o " + quote(dir.native("out"))), 0);
    EXPECT_EQ(readFile(dir.native("out/f.txt")), textBytes("inside"));
}

TEST(Tool, PasswordsFromTheCommandLineAndNoTerminal) {
    TempDir dir;
    writeFile(dir.native("secret.txt"), textBytes("classified"));
    ASSERT_EQ(run("a " + quote(dir.native("a.zbx")) + " " + quote(dir.native("secret.txt")) +
                  " -p right"),
              0);
    // No password given and no terminal to ask on: cancelled.
    EXPECT_EQ(run("x " + quote(dir.native("a.zbx")) + " -o " + quote(dir.native("o1"))), 9);
    // Each attempt extracts to its own folder, so a file found there can only come from that
    // attempt.
    EXPECT_FALSE(exists(dir.native("o1/secret.txt")));
    // A wrong one is tried once; with no terminal to ask again, the wrong
    // password is what is reported (28062).
    EXPECT_EQ(run("x " + quote(dir.native("a.zbx")) + " -p wrong -o " + quote(dir.native("o2"))),
              8);
    EXPECT_FALSE(exists(dir.native("o2/secret.txt")));
    EXPECT_EQ(run("x " + quote(dir.native("a.zbx")) + " -p right -o " + quote(dir.native("o3"))),
              0);
    EXPECT_EQ(readFile(dir.native("o3/secret.txt")), textBytes("classified"));
}

TEST(Tool, NonAsciiPasswordsAndCommentsKeepTheirMeaning) {
    TempDir dir;
    writeFile(dir.native("s.txt"), textBytes("secret"));
    // The escapes are UTF-8 for ä, ü and ß. A hex escape in C++ takes in all hex digits that
    // follow, so a letter from a to f directly after one would change the byte; the s in this
    // password is no hex digit.
    ASSERT_EQ(run("a " + quote(dir.native("a.zbx")) + " " + quote(dir.native("s.txt")) +
                  " -p 'p\xC3\xA4ss' --comment 'gr\xC3\xBC\xC3\x9F'"),
              0);
    EXPECT_EQ(
        run("x " + quote(dir.native("a.zbx")) + " -p 'p\xC3\xA4ss' -o " + quote(dir.native("o"))),
        0);
    EXPECT_EQ(readFile(dir.native("o/s.txt")), textBytes("secret"));
    std::string out;
    ASSERT_EQ(run("l " + quote(dir.native("a.zbx")) + " --json", &out), 0);
    // The comment must come back as the same UTF-8 bytes, neither escaped nor converted.
    EXPECT_NE(out.find("\"comment\":\"gr\xC3\xBC\xC3\x9F\""), std::string::npos) << out;
}

// create and sfx test what they wrote before they report success.
TEST(Tool, CreateFailsWhenWhatItWroteDoesNotReadBack) {
    TempDir dir;
    writeFile(dir.native("f.txt"), textBytes("kept"));
    // A device takes the bytes and gives nothing back.
    if (mknod(dir.native("sink").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "needs root for a device node";
    const std::string args = quote(dir.native("sink")) + " " + quote(dir.native("f.txt"));
    // Without the check the same write succeeds, so the failure of the next run can only come from
    // reading back.
    EXPECT_EQ(run("a " + args + " --no-verify"), 0);
    EXPECT_NE(run("a " + args), 0);
    struct stat st;
    ASSERT_EQ(stat(dir.native("sink").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));  // not removed: it is not an archive of ours
}

// A sanitizer build's Linux stub is too large to hold an installer's archive.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLinuxStubBuildsInstallers = false;
#else
// The macro tells how this test was compiled, so the constant is right only if the stub was built
// with the same sanitizer setting.
constexpr bool kLinuxStubBuildsInstallers = true;
#endif

TEST(Tool, SfxOfADamagedArchiveFailsAndLeavesNoInstaller) {
    if (!kLinuxStubBuildsInstallers) GTEST_SKIP() << "the Linux stub is a sanitizer build";
    TempDir dir;
    writeFile(dir.native("f.bin"), randomBytes(50000, 4));
    ASSERT_EQ(run("a " + quote(dir.native("a.zbx")) + " " + quote(dir.native("f.bin"))), 0);
    Bytes archive = readFile(dir.native("a.zbx"));
    // The random data makes up nearly the whole archive, so its middle, near byte 25000, is far
    // from the headers at either end.
    archive[archive.size() / 2] ^= 0x10;  // inside the stored data
    writeFile(dir.native("a.zbx"), archive);
    const std::string sfx = "sfx --stub linux --run-command f.bin -o " +
                            quote(dir.native("setup")) + " " + quote(dir.native("a.zbx"));
    EXPECT_EQ(run(sfx), 4);  // damaged data (28063)
    EXPECT_FALSE(exists(dir.native("setup")));
    // The same damaged archive does become an installer when the check is off, so it was the check
    // that refused it above. This run must come second, because it creates the file whose absence
    // was just tested.
    EXPECT_EQ(run(sfx + " --no-verify"), 0);
    EXPECT_TRUE(exists(dir.native("setup")));
}

// A copy of the tool uses the stub and the language texts copied with it:
// side by side, or laid out as in the build tree.
TEST(Tool, ACopiedToolFindsTheStubAndTextsCopiedWithIt) {
    if (!kLinuxStubBuildsInstallers) GTEST_SKIP() << "the Linux stub is a sanitizer build";
    // Tool and stub paths are relative to the copy's root folder; the language texts go to
    // languages below that root in both layouts.
    const struct {
        const char* layout;
        const char* tool;
        const char* stub;
    } copies[] = {
        {"side by side", "zobrix", "zobrix-sfx"},
        {"build tree", "tools/zobrix", "shell/zobrix-sfx"},
    };
    for (const auto& c : copies) {
        TempDir dir;
        const fs::path copy = dir.native("copy");
        fs::create_directories((copy / c.tool).parent_path());
        fs::create_directories((copy / c.stub).parent_path());
        fs::create_directories(copy / "languages");
        fs::copy_file(kTool, copy / c.tool);
        fs::copy_file(std::string(ZOBRIX_BINARY_DIR) + "/shell/zobrix-sfx", copy / c.stub);
        for (const char* text : {"en.txt", "de.txt"})
            fs::copy_file(std::string(ZOBRIX_SOURCE_DIR) + "/languages/" + text,
                          copy / "languages" / text);
        writeFile(dir.native("d/a.txt"), textBytes("setup"));
        // The three variables are removed from the environment so that settings of the calling
        // shell cannot point the copy at another stub or other texts. Both output streams are
        // kept, for the search below and for the failure messages.
        const std::string command =
            "env -u ZOBRIX_STUB_LINUX -u ZOBRIX_STUB_WIN32 -u ZOBRIX_LANGUAGES " +
            quote((copy / c.tool).string()) + " sfx --stub linux --run-command d/a.txt -o " +
            quote(dir.native("setup")) + " " + quote(dir.native("d")) + " </dev/null 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_TRUE(pipe);
        std::string out;
        char buffer[4096];
        for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        EXPECT_EQ(WEXITSTATUS(pclose(pipe)), 0) << c.layout << ": " << out;
        // Success alone would not show which stub was used, as the one in the build tree still
        // exists. The path in the output must be that of the copied stub.
        EXPECT_NE(out.find("stub " + (copy / c.stub).lexically_normal().string()),
                  std::string::npos)
            << c.layout << ": " << out;
        // run() starts the tool from the build tree, so the installer is tested by another program
        // file than the copy that made it.
        EXPECT_EQ(run("t " + quote(dir.native("setup"))), 0) << c.layout;
    }
}

TEST(Tool, WrittenArchivesPassTheirTestWithTheirPasswordsAndVolumes) {
    TempDir dir;
    writeFile(dir.native("d/a.txt"), textBytes(std::string(30000, 'a') + "end"));
    // These random bytes alone overflow a 16k volume (40000 / 16384 is about 2.4), which
    // guarantees the v.001 expected below.
    writeFile(dir.native("d/b.bin"), randomBytes(40000, 5));
    const std::string d = " " + quote(dir.native("d"));
    struct Case {
        const char* what;
        std::string command;
    } cases[] = {
        {"encrypted headers",
         "a " + quote(dir.native("e.zbx")) + d + " -m 7 --solid -p pw --encrypt-headers"},
        {"volumes", "a " + quote(dir.native("v.zbx")) + d + " -m 3 --volume-size 16k"},
        {"installer", "sfx --stub linux --run-command d/a.txt -o " + quote(dir.native("setup")) +
                          d + " -m 6 -p pw"},
    };
    for (const Case& c : cases) {
        // Skips just this case, so the other two still run in a sanitizer build. The std::string
        // makes == compare the text and not two pointers.
        if (c.what == std::string("installer") && !kLinuxStubBuildsInstallers) continue;
        EXPECT_EQ(run(c.command), 0) << c.what;
    }
    EXPECT_TRUE(exists(dir.native("v.001")));
    if (kLinuxStubBuildsInstallers) {
        EXPECT_EQ(run("t " + quote(dir.native("setup")) + " -p pw"), 0);
    }
}

// The parameter is the number passed to -m, so each method runs and fails as a test of its own.
class Methods : public ::testing::TestWithParam<int> {};

TEST_P(Methods, EveryMethodRoundTripsThroughTheTool) {
    TempDir dir;
    std::string text;
    // 7 and 1000 have no common factor, so the numbers go through all 1000 values before they
    // repeat: 0, 7, 14 and so on. The 3000 lines hold each value three times, at a distance of
    // 1000 lines.
    for (int i = 0; i < 3000; ++i)
        text += "line " + std::to_string(i * 7 % 1000) + " of the text\n";
    writeFile(dir.native("d/text.txt"), textBytes(text));
    writeFile(dir.native("d/random.bin"), randomBytes(20000, 6));
    writeFile(dir.native("d/empty.txt"), {});
    // The text doubles as the option and as a flag: the first character of the empty one is the
    // terminator, which counts as false. Solid runs therefore use ms.zbx and outs, and the others
    // m.zbx and out.
    for (const char* solid : {"", " --solid"}) {
        std::string archive = dir.native(std::string("m") + (*solid ? "s" : "") + ".zbx");
        ASSERT_EQ(run("a " + quote(archive) + " " + quote(dir.native("d")) + " -m " +
                      std::to_string(GetParam()) + solid),
                  0)
            << "method " << GetParam() << solid;
        std::string out = dir.native(std::string("out") + (*solid ? "s" : ""));
        ASSERT_EQ(run("x " + quote(archive) + " -o " + quote(out)), 0) << "method " << GetParam();
        for (const char* name : {"text.txt", "random.bin", "empty.txt"})
            EXPECT_EQ(readFile(out + "/d/" + name), readFile(dir.native(std::string("d/") + name)))
                << "method " << GetParam() << solid << " " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(All, Methods, ::testing::Values(1, 2, 3, 4, 5, 6, 7));

TEST(Tool, TheDefaultMethodCompresses) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "a line of text that repeats " + std::to_string(i % 10) + "\n";
    writeFile(dir.native("t.txt"), textBytes(text));
    ASSERT_EQ(run("a " + quote(dir.native("a.zbx")) + " " + quote(dir.native("t.txt"))), 0);
    std::string out;
    ASSERT_EQ(run("l " + quote(dir.native("a.zbx")) + " --json", &out), 0);
    EXPECT_NE(out.find("\"method\":2"), std::string::npos) << out;
    // Each line has 30 bytes, so the text has 150000 and the archive must stay below 15000. Only
    // ten different lines occur, which leaves plenty of room.
    EXPECT_LT(readFile(dir.native("a.zbx")).size(), text.size() / 10);
    ASSERT_EQ(run("a " + quote(dir.native("s.zbx")) + " " + quote(dir.native("t.txt")) + " -0"), 0);
    // Stored data keeps its full size and the headers come on top, so the archive must be larger
    // than the text.
    EXPECT_GT(readFile(dir.native("s.zbx")).size(), text.size());
}

TEST(Tool, CreateHelpNamesTheMethods) {
    std::string out;
    ASSERT_EQ(run("create --help", &out), 0);
    EXPECT_NE(out.find("-m METHOD"), std::string::npos);
    EXPECT_NE(out.find("--window"), std::string::npos);
}

}  // namespace
}  // namespace zbx::test

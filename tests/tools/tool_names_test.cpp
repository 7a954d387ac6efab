// Names and volumes the tool must never lose quietly: paths too long to
// extract, names Windows cannot hold, a volume missing from a listing, an
// empty password, and a declined password on an archive with a comment.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/engine/engine_test_support.h"

namespace zbx::test {
namespace {

namespace fs = std::filesystem;

// Checks that the tool reports names, volumes and passwords it cannot handle instead of losing
// data without a word. Each test builds its input in a temporary folder, either as real files or
// as archive bytes from storedArchive(), and runs the program through tool(). That returns the
// exit status with everything printed, and contains() then looks for the error number or name in
// the text. Where a refusal is expected, several tests also look for leftover output files.
const std::string kTool = std::string(ZOBRIX_BINARY_DIR) + "/tools/zobrix";

struct ToolRun {
    // Stays -1 when the pipe cannot be opened, and is -1 again when the shell is ended by a
    // signal. That also passes a "not 0" check, so a test expecting a refusal needs the message
    // text too.
    int status = -1;
    std::string output;  // standard output and errors together
};

ToolRun tool(const std::string& folder, const std::string& arguments) {
    std::string command =
        "cd '" + folder + "' && '" + kTool + "' " + arguments + " </dev/null 2>&1";
    ToolRun r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    // Reads to end of file before pclose(), or the tool could still be writing to a pipe already
    // closed.
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
    int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Joins main header, entries and end block by hand, so a test can have names that never existed on
// disk. The data uses the first 8 characters of the name: "pppp..." gives "data of pppppppp".
Bytes storedArchive(const std::vector<std::string>& names) {
    Bytes out = mainHeader();
    for (const std::string& name : names) {
        Bytes entry = fileEntry({.name = name}, textBytes("data of " + name.substr(0, 8)));
        out.insert(out.end(), entry.begin(), entry.end());
    }
    Bytes end = endBlock();
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

TEST(ToolNames, APathTooLongFailsNamingTheEntryAndCutsNothing) {
    TempDir dir;
    // With the endings the names are 250 and 251 characters, still under the 255 bytes that Linux
    // file systems commonly allow for one name.
    const std::string prefix(240, 'p');
    writeFile(dir.native("long.zbx"),
              storedArchive({prefix + "-first.txt", prefix + "-second.txt"}));
    ToolRun r = tool(dir.native(), "x long.zbx -o out -y");
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "error 28002")) << r.output;
    EXPECT_TRUE(contains(r.output, prefix + "-first.txt")) << r.output;
    // The error code overload keeps a missing out folder from throwing: e is set, the loop is
    // skipped, and no file was written.
    std::error_code e;
    for (auto it = fs::recursive_directory_iterator(dir.native("out"), e); !e && it != fs::end(it);
         it.increment(e))
        EXPECT_FALSE(it->is_regular_file()) << "cut file written: " << it->path();
    // Testing writes nothing, so the names do not matter there.
    EXPECT_EQ(tool(dir.native(), "t long.zbx").status, 0);
}

TEST(ToolNames, CreateStoresNamesWindowsCannotHoldWithAWarning) {
    TempDir dir;
    // A colon, a device name with an extension, a trailing dot, and a device name in lower case:
    // four different reasons why Windows refuses a name.
    const std::vector<std::string> names = {":Arch.3perl.gz", "AUX.txt", "trail.", "com1.log"};
    for (const std::string& n : names) writeFile(dir.native("src/" + n), textBytes("x" + n));
    writeFile(dir.native("src/fine.txt"), textBytes("fine"));
    ToolRun r = tool(dir.native(), "create a.zbx src");
    ASSERT_EQ(r.status, 0) << r.output;
    for (const std::string& n : names) {
        EXPECT_TRUE(contains(r.output, "warning: src\\" + n + ":")) << n << "\n" << r.output;
    }
    // An ordinary name must not appear in the output at all, in a warning or otherwise.
    EXPECT_FALSE(contains(r.output, "fine.txt")) << r.output;
    ASSERT_EQ(tool(dir.native(), "x a.zbx -o out -y").status, 0);
    for (const std::string& n : names)
        EXPECT_EQ(readFile(dir.native("out/src/" + n)), textBytes("x" + n)) << n;
}

TEST(ToolNames, SfxWithTheWin32StubRefusesThemUpFront) {
    // An unset or empty variable falls back to build/win32 in the source tree.
    const char* win32Dir = std::getenv("ZOBRIX_WIN32_DIR");
    std::string stub =
        std::string(win32Dir && *win32Dir ? win32Dir
                                          : std::string(ZOBRIX_SOURCE_DIR) + "/build/win32") +
        "/shell/zobrix-sfx.exe";
    if (!fs::exists(stub)) GTEST_SKIP() << "no Win32 stub at " << stub;
    TempDir dir;
    writeFile(dir.native("src/readme.txt"), textBytes("fine"));
    writeFile(dir.native("src/sub/AUX.txt"), textBytes("device"));
    ToolRun r = tool(dir.native(), "sfx -o setup.exe --stub '" + stub + "' src");
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "src\\sub\\AUX.txt")) << r.output;
    EXPECT_FALSE(fs::exists(dir.native("setup.exe")));
    // A failed run must not leave this file beside the missing installer either.
    EXPECT_FALSE(fs::exists(dir.native("setup.exe.zobrix-archive")));
    // A given archive is checked the same way.
    ASSERT_EQ(tool(dir.native(), "create a.zbx src").status, 0);
    // create only warns about such names and succeeds, so this refusal comes from sfx reading the
    // archive.
    r = tool(dir.native(), "sfx -o setup.exe --stub '" + stub + "' a.zbx");
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "src\\sub\\AUX.txt")) << r.output;
    EXPECT_FALSE(fs::exists(dir.native("setup.exe")));
}

TEST(ToolNames, ListWithAMissingVolumeSaysWhichAndFails) {
    TempDir dir;
    writeFile(dir.native("big.bin"), randomBytes(300000, 4));
    // Random bytes do not shrink, so 300000 of them are sure to spread over several volumes of
    // 100000.
    ASSERT_EQ(tool(dir.native(), "create v.zbx big.bin --volume-size 100000 -m 0").status, 0);
    ASSERT_TRUE(exists(dir.native("v.002")));
    // Listing works while the set is complete, which ties the later failure to the renamed volume.
    EXPECT_EQ(tool(dir.native(), "l v.zbx").status, 0);
    fs::rename(dir.native("v.002"), dir.native("elsewhere"));
    ToolRun r = tool(dir.native(), "l v.zbx");
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "error 28149")) << r.output;
    EXPECT_TRUE(contains(r.output, "v.002 is missing")) << r.output;
}

TEST(ToolNames, AnEmptyPasswordIsRefused) {
    TempDir dir;
    writeFile(dir.native("src/a.txt"), textBytes("a"));
    writeFile(dir.native("src/b.txt"), textBytes("b"));
    // The shell turns '' into an empty argument. The second case gives a usable -p, so only the
    // header password is empty.
    for (const char* option : {"-p ''", "--header-password '' -p x --encrypt-headers"}) {
        ToolRun r = tool(dir.native(), std::string("create e.zbx src ") + option);
        EXPECT_NE(r.status, 0) << option << r.output;
        EXPECT_TRUE(contains(r.output, "password is empty")) << option << r.output;
        EXPECT_FALSE(exists(dir.native("e.zbx"))) << option;
    }
}

TEST(ToolNames, EncryptedHeadersWithACommentAndNoPasswordIsACancel) {
    TempDir dir;
    writeFile(dir.native("a.txt"), textBytes("a"));
    ASSERT_EQ(
        tool(dir.native(), "create e.zbx a.txt -p pw --encrypt-headers --comment 'a main comment'")
            .status,
        0);
    // With stdin empty nobody can answer a prompt. This must give 28001, distinct from the 28062
    // of a wrong password below.
    ToolRun declined = tool(dir.native(), "l e.zbx");
    EXPECT_NE(declined.status, 0);
    EXPECT_TRUE(contains(declined.output, "error 28001")) << declined.output;
    ToolRun wrong = tool(dir.native(), "l e.zbx -p other");
    EXPECT_TRUE(contains(wrong.output, "error 28062")) << wrong.output;
    ToolRun right = tool(dir.native(), "x e.zbx -p pw -o out -y");
    EXPECT_EQ(right.status, 0) << right.output;
    EXPECT_EQ(readFile(dir.native("out/a.txt")), textBytes("a"));
}

}  // namespace
}  // namespace zbx::test

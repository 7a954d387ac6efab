// The zobrix tool's command line end to end: one row per behaviour, run as a
// real program with no terminal; status, stdout and stderr are checked.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "tests/engine/engine_test_support.h"

namespace zbx::test {
namespace {

namespace fs = std::filesystem;

const std::string kTool = std::string(ZOBRIX_BINARY_DIR) + "/tools/zobrix";

struct Result {
    int status = -1;
    std::string out, err;
};

// Runs `zobrix ARGS` in `folder` with `input` on stdin (no terminal), after
// the shell commands `limits` (ulimit and the like).
Result runIn(const std::string& folder, const std::string& arguments,
             const std::string& input = std::string(), const std::string& limits = std::string()) {
    // The stream files lie beside src, not in it, so archiving src does not pick them up.
    std::string in = folder + "/.stdin", out = folder + "/.stdout", err = folder + "/.stderr";
    writeFile(in, textBytes(input));
    // The cd lets the tests use relative names. The limits run in the same shell as the tool, so a
    // ulimit or trap set there holds for the tool too; the string must end in its own separator,
    // as "ulimit -f 64; " does.
    std::string command = "cd '" + folder + "' && " + limits + kTool + " " + arguments + " <'" +
                          in + "' >'" + out + "' 2>'" + err + "'";
    Result r;
    // system returns a wait status, not the exit code: a tool that ends with 8 typically gives
    // 2048, and WEXITSTATUS takes the 8 out of it.
    r.status = WEXITSTATUS(std::system(command.c_str()));
    Bytes o = readFile(out), e = readFile(err);
    r.out.assign(o.begin(), o.end());
    r.err.assign(e.begin(), e.end());
    return r;
}

// A folder with src/ (a.txt, sub/b.o) and a.zbx made from it.
struct Work {
    // Must stay ahead of path, which is initialised from it. The constructor then cuts trailing
    // slashes from path, but leaves a lone one.
    TempDir dir;
    std::string path;
    Work() : path(dir.native()) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        writeFile(dir.native("src/a.txt"), textBytes("alpha\n"));
        writeFile(dir.native("src/sub/b.o"), textBytes("object"));
        // EXPECT, because ASSERT returns from the function in a way a constructor does not allow.
        EXPECT_EQ(runIn(path, "create a.zbx src").status, 0);
    }
};

// One row of the table. The texts are searched for, not compared whole, and an empty one is found
// at position 0 of any output. The wording of the label also matters: the loop picks extra checks
// by words in it.
struct Case {
    const char* what;
    std::function<void(Work&)> prepare;  // may be empty
    const char* arguments;
    int status;
    const char* inStdout;  // "" = not checked
    const char* inStderr;
    const char* input = "";
};

TEST(ToolCommandLine, EveryBehaviourOfTheTable) {
    // Returns a step that writes one file. It captures by value, since it runs in the loop, long
    // after the arguments of this call are gone.
    auto file = [](const char* name, std::string text) {
        return [name, text](Work& w) { writeFile(w.dir.native(name), textBytes(text)); };
    };
    // d.zbx: src stored, one byte of a.txt's data flipped.
    auto damaged = [](Work& w) {
        // Method 0 keeps the data as it is, so the text can be found in the archive. Flipping 0x20
        // turns its first letter from a (0x61) into A (0x41): the length stays the same and the
        // entry is damaged in place.
        ASSERT_EQ(runIn(w.path, "a -m 0 d.zbx src").status, 0);
        Bytes archive = readFile(w.dir.native("d.zbx"));
        const Bytes text = textBytes("alpha\n");
        auto at = std::search(archive.begin(), archive.end(), text.begin(), text.end());
        ASSERT_NE(at, archive.end());
        *at ^= 0x20;
        writeFile(w.dir.native("d.zbx"), archive);
    };
    // Status 2 marks a command line the tool turns down, 5 a file or folder it cannot open or
    // make, 4 damaged data and 1 a run that left something undone, such as a mask without a match.
    const std::vector<Case> cases = {
        {"help", {}, "--help", 0, "Exit status", ""},
        {"version", {}, "--version", 0, "zobrix 0.1", ""},
        {"no command", {}, "", 2, "", "subcommand"},
        {"unknown command", {}, "frobnicate", 2, "", "unknown command frobnicate"},
        {"unknown option", {}, "x a.zbx --frob", 2, "", "--frob"},
        {"missing archive argument", {}, "test", 2, "", "archive"},
        {"quiet test says nothing", {}, "-q t a.zbx", 0, "", ""},
        {"quiet after the command", {}, "t a.zbx --quiet", 0, "", ""},
        {"verbose extract names each entry", {}, "x -v a.zbx -o out", 0, "a.txt", ""},
        {"mask matching nothing",
         {},
         "x a.zbx 'nothing*' -o out",
         1,
         "",
         "nothing*: no entry matches"},
        {"list mask matching nothing", {}, "l a.zbx 'nothing*'", 1, "", "no entry matches"},
        {"kept existing file", file("out/src/a.txt", "mine"), "x a.zbx -o out", 1, "",
         "kept the existing"},
        {"skip existing on purpose", file("out/src/a.txt", "mine"), "x a.zbx -n -o out", 0, "", ""},
        {"skip existing by its long name", file("out/src/a.txt", "mine"),
         "x a.zbx --skip-existing -o out", 0, "", ""},
        {"-y with -n", {}, "x a.zbx -y -n -o out", 2, "", "exclude each other"},
        {"an option given twice: the last one counts",
         {},
         "x a.zbx -o elsewhere -o out",
         0,
         "",
         ""},
        {"target below a file", file("plain", "x"), "x a.zbx -o plain/sub", 5, "",
         "cannot create "},
        {"target folder fault names the folder, not the archive", file("plain", "x"),
         "x a.zbx -o plain/sub", 5, "", "Not a directory"},
        {"missing archive names the file and the reason",
         {},
         "t none.zbx",
         5,
         "",
         "cannot open none.zbx: No such file or directory"},
        {"archive below a file names the reason", file("plain", "x"), "t plain/a.zbx", 5, "",
         "cannot open plain/a.zbx: Not a directory"},
        {"missing input names the file and the reason",
         {},
         "a w.zbx src none.txt",
         5,
         "",
         "cannot read none.txt: No such file or directory"},
        {"json error object", {}, "x none.zbx --json", 5, "", "{\"error\":"},
        {"json usage error", {}, "x --json --frob", 2, "", "{\"error\":"},
        {"test --json", {}, "t a.zbx --json", 0, "\"result\":\"ok\"", ""},
        {"extract --json", {}, "x a.zbx -o out --json", 0, "\"target\":", ""},
        {"test --json reports a damaged entry", damaged, "t d.zbx --json", 4,
         "\"result\":\"error\"", "{\"error\":"},
        {"sfx to stdout says it needs a file",
         {},
         "sfx -o - --stub linux --run-command src/a.txt src",
         2,
         "",
         "-o needs a file"},
        {"window above the method 7 limit", {}, "a w.zbx src -m 7 --window 64m", 2, "", "32m"},
        {"window above the LZ limit", {}, "a w.zbx src -m 4 --window 16m", 2, "", "8m"},
        {"window help tells the limits", {}, "create --help", 0, "32k-32m for 7", ""},
        {"-m 5 on a text file warns", {}, "a w.zbx src/a.txt -m 5", 0, "", "not a WAV file"},
        {"bad method is a usage error", {}, "a w.zbx src -m 9", 2, "", "method 0 to 7"},
        {"help tells the default method", {}, "create --help", 0, "The default is -m", ""},
    };
    for (const Case& c : cases) {
        // Fresh for each row, so files made by one, such as out/src/a.txt, cannot change the
        // outcome of the next.
        Work w;
        // Rows with {} hold an empty function, and calling that would throw.
        if (c.prepare) c.prepare(w);
        Result r = runIn(w.path, c.arguments, c.input);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
        EXPECT_NE(r.out.find(c.inStdout), std::string::npos) << c.what << ": " << r.out;
        EXPECT_NE(r.err.find(c.inStderr), std::string::npos) << c.what << ": " << r.err;
        // The label selects further checks, so renaming a row can drop one. For example, "json
        // usage error" begins with json and contains usage error: its stderr must parse as JSON
        // and no w.zbx may exist. "test --json" does not begin with json but contains --json, so
        // its stdout must parse instead.
        std::string what = c.what;
        if (what.rfind("quiet", 0) == 0) {
            EXPECT_EQ(r.out, "") << what;
        }
        if (what.rfind("json", 0) == 0) {
            EXPECT_TRUE(nlohmann::json::accept(r.err)) << what << ": " << r.err;
        }
        if (what.find("--json") != std::string::npos) {
            EXPECT_TRUE(nlohmann::json::accept(r.out)) << what << ": " << r.out;
        }
        if (what.find("given twice") != std::string::npos) {
            EXPECT_TRUE(exists(w.dir.native("out/src/a.txt"))) << what;
        }
        if (what.find("existing") != std::string::npos) {
            EXPECT_EQ(readFile(w.dir.native("out/src/a.txt")), textBytes("mine")) << what;
        }
        if (what.find("target") != std::string::npos) {
            EXPECT_EQ(r.err.find("a.zbx"), std::string::npos) << what << ": " << r.err;
        }
        // One newline means one line: the file and the reason stand together. "verbose extract
        // names each entry" stays out of this check, as it lacks the word "the" after "names".
        if (what.find("names the") != std::string::npos) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ": " << r.err;
        }
        if (what.find("usage error") != std::string::npos) {
            EXPECT_FALSE(exists(w.dir.native("w.zbx"))) << what;
        }
    }
}

TEST(ToolCommandLine, HelpOfEveryCommandGoesToStdoutWithStatusZero) {
    TempDir dir;
    for (const char* command : {"list", "l", "test", "t", "extract", "x", "create", "a", "sfx",
                                "keygen", "certify", "stub-info"}) {
        Result r = runIn(dir.native(), std::string(command) + " --help");
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_NE(r.out.find("Usage"), std::string::npos) << command;
        EXPECT_EQ(r.err, "") << command;
    }
}

TEST(ToolCommandLine, ExcludeLeavesFilesOutOfTheArchive) {
    Work w;
    // Quoted, so that the mask reaches the tool unexpanded. b.o falls under both exclusions; the
    // check for sub covers the folder's own name.
    ASSERT_EQ(runIn(w.path, "a e.zbx src --exclude '*.o' --exclude sub").status, 0);
    Result r = runIn(w.path, "l e.zbx --json");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("a.txt"), std::string::npos);
    EXPECT_EQ(r.out.find("b.o"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("sub"), std::string::npos) << r.out;
}

TEST(ToolCommandLine, PasswordFileDashReadsStandardInput) {
    Work w;
    ASSERT_EQ(runIn(w.path, "a p.zbx src -p s3cret").status, 0);
    // The password ends at the newline: the archive was made with s3cret alone, yet s3cret
    // followed by a newline opens it.
    EXPECT_EQ(runIn(w.path, "x p.zbx -o out --password-file -", "s3cret\n").status, 0);
    EXPECT_EQ(readFile(w.dir.native("out/src/a.txt")), textBytes("alpha\n"));
    EXPECT_EQ(runIn(w.path, "t p.zbx --password-file -", "wrong\n").status, 8);
    // An unreadable password file counts as a usage error, status 2, unlike a missing archive,
    // which gives 5.
    EXPECT_EQ(runIn(w.path, "t p.zbx --password-file missing.txt").status, 2);
}

TEST(ToolCommandLine, DashIsStandardInputAndOutputForTheArchive) {
    Work w;
    Result piped = runIn(w.path, "a - src");
    ASSERT_EQ(piped.status, 0) << piped.err;
    Bytes archive = readFile(w.dir.native("a.zbx"));
    // The same input must give the same length on stdout as in a file; a message mixed into the
    // stream would make it longer.
    EXPECT_EQ(piped.out.size(), archive.size());
    Result listed = runIn(w.path, "l - --json", piped.out);
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(nlohmann::json::parse(listed.out)["fileCount"], 2);
    EXPECT_EQ(runIn(w.path, "x - -o out", std::string(archive.begin(), archive.end())).status, 0);
    EXPECT_EQ(readFile(w.dir.native("out/src/sub/b.o")), textBytes("object"));
    Result volumes = runIn(w.path, "a - src --volume-size 1k");
    EXPECT_EQ(volumes.status, 2);
    EXPECT_NE(volumes.err.find("volumes"), std::string::npos) << volumes.err;
}

TEST(ToolCommandLine, WrongHeaderPasswordIsNamedAsSuch) {
    Work w;
    ASSERT_EQ(runIn(w.path, "a h.zbx src -p pw --encrypt-headers").status, 0);
    Result r = runIn(w.path, "l h.zbx --header-password wrong");
    EXPECT_EQ(r.status, 8);
    EXPECT_NE(r.err.find("wrong archive password"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("CRC mismatch in an encrypted entry"), std::string::npos) << r.err;
}

// Number field NUMBER (1-based, of the 17) of an installer's payload.
std::string payloadField(const std::string& folder, const std::string& installer, int number) {
    // The script looks for the marker from byte 50000 on. The marker with its two numbers takes 6
    // + 8 = 14 bytes, and a 4-byte length after it says how much to skip before the fields, hence
    // 18. Each field begins with a little-endian 32-bit number; for the fields in the set it is
    // the length of the text that follows, so the walk must pass through the earlier fields to
    // reach a later one.
    writeFile(folder + "/field.py", textBytes(R"(import struct, sys
data = open(sys.argv[1], 'rb').read()
at = data.index(b'ZB5SFX' + struct.pack('<II', 110798, 5), 50000)
at += 18 + struct.unpack_from('<I', data, at + 14)[0]
for number in range(1, 18):
    value = struct.unpack_from('<I', data, at)[0]
    at += 4
    text = str(value)
    if number in {4, 5, 7, 8, 9, 12, 13, 14, 15}:
        text = data[at:at + value].decode('cp1252')
        at += value
    if number == int(sys.argv[2]):
        print(text)
)"));
    std::string out = folder + "/field.out";
    std::string command = "python3 '" + folder + "/field.py' '" + installer + "' " +
                          std::to_string(number) + " > '" + out + "'";
    // Also taken when the marker is missing, since index then raises. No expected value equals
    // "?", so the caller's comparison fails and shows it.
    if (std::system(command.c_str()) != 0) return "?";
    Bytes b = readFile(out);
    return std::string(b.begin(), b.end());
}

// The test of a written archive runs before success; under -v it must not
// print the entries' names, which would land inside an archive on stdout.
TEST(ToolCommandLine, VerboseCreateToStdoutStaysAnArchive) {
    Work w;
    Result r = runIn(w.path, "create - src -v");
    ASSERT_EQ(r.status, 0) << r.err;
    // Relies on the archive itself not holding the path in this form.
    EXPECT_EQ(r.out.find("src/a.txt"), std::string::npos) << "names on stdout";
    writeFile(w.dir.native("piped.zbx"), Bytes(r.out.begin(), r.out.end()));
    EXPECT_EQ(runIn(w.path, "t piped.zbx").status, 0);
}

TEST(ToolCommandLine, SfxSettingsCountInCommandLineOrder) {
    Work w;
    // The 60000 bytes reach past the script's starting point of 50000, so its search begins inside
    // the stub and ahead of the payload.
    writeFile(w.dir.native("stub"), Bytes(60000, 'S'));  // a stand-in: nothing is run
    const int kSilent = 11;
    // The pairs set the value both ways in both orders, by flag and by --set; the later option
    // must win.
    for (const auto& [options, silent] :
         std::vector<std::pair<std::string, std::string>>{{"--silent --no-silent", "0\n"},
                                                          {"--no-silent --silent", "1\n"},
                                                          {"--set silent=1 --no-silent", "0\n"},
                                                          {"--no-silent --set silent=1", "1\n"}}) {
        Result r =
            runIn(w.path, "sfx -o i.exe --stub stub --allow-missing-program src/a.txt " + options);
        ASSERT_EQ(r.status, 0) << options << ": " << r.err;
        EXPECT_EQ(payloadField(w.path, w.dir.native("i.exe"), kSilent), silent) << options;
    }
    EXPECT_EQ(runIn(w.path, "sfx -o j.exe --stub stub src/a.txt --set nothing").status, 2);
}

// A system call that fails names the file as given and the system's reason.
TEST(ToolCommandLine, FailedSystemCallsNameTheFileAndTheReason) {
    // Past the file size limit a write fails with EFBIG (the signal ignored).
    const std::string small = "trap '' XFSZ; ulimit -f 64; ";
    struct Row {
        const char* what;
        const char* limits;
        const char* arguments;
        int status;
        const char* inStderr;
        const char* leftOut;  // must not exist afterwards ("" = none)
    };
    // /proc accepts no new folders, so the first row fails even for root and leaves nothing to
    // look for. The string small outlives the rows that point into it.
    const std::vector<Row> rows = {
        {"create into a missing folder", "", "a /proc/x/a.zbx src", 5,
         "cannot create /proc/x/a.zbx: No such file or directory", ""},
        {"create past the size limit", small.c_str(), "a big2.zbx big.bin", 5,
         "big2.zbx: File too large", "big2.zbx"},
        {"extract past the size limit", small.c_str(), "x big.zbx -o out", 6,
         "out/big.bin: File too large", "out/big.bin"},
    };
    for (const Row& row : rows) {
        Work w;
        // Far above the limit, whether the shell counts 64 blocks of 512 bytes (32768) or of 1024
        // (65536). Random bytes hardly compress, so big2.zbx would pass the limit too.
        writeFile(w.dir.native("big.bin"), randomBytes(300000, 5));
        ASSERT_EQ(runIn(w.path, "a -m 0 big.zbx big.bin").status, 0);
        Result r = runIn(w.path, row.arguments, "", row.limits);
        EXPECT_EQ(r.status, row.status) << row.what << "\n" << r.err;
        EXPECT_NE(r.err.find(std::string("zobrix: cannot ")), std::string::npos) << row.what;
        EXPECT_NE(r.err.find(row.inStderr), std::string::npos) << row.what << ": " << r.err;
        // A backslash would mean that the system form of the path got into the message instead of
        // the path as given.
        EXPECT_EQ(r.err.find('\\'), std::string::npos) << row.what << ": " << r.err;
        // A half-written file must be gone after the failure.
        if (*row.leftOut) {
            EXPECT_FALSE(exists(w.dir.native(row.leftOut))) << row.what;
        }
    }
}

}  // namespace
}  // namespace zbx::test

// The path helpers' rules, one table per helper.
#include "files/path_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace zbx {
namespace {

// The input is a string literal, which must not be written to, so tests of helpers that work in
// place copy it into a buffer first.
struct InOut {
    const char* in;
    const char* out;
};

TEST(PathHelpers, AddBackslash) {
    // An empty path stays empty: with a backslash added, it would turn from "no folder" into the
    // root.
    const InOut cases[] = {{"", ""},
                           {"C:", "C:\\"},
                           {"C:\\", "C:\\"},
                           {"a\\b", "a\\b\\"},
                           {"\\\\srv\\share", "\\\\srv\\share\\"}};
    for (const auto& c : cases) {
        char buffer[272];
        strcpy(buffer, c.in);
        EXPECT_EQ(pathAddBackslash(buffer, sizeof buffer), buffer);
        EXPECT_STREQ(buffer, c.out) << c.in;
    }
    EXPECT_EQ(pathAddBackslash(nullptr, 10), nullptr);
}

TEST(PathHelpers, AddBackslashKeepsAFullBuffer) {
    char buffer[8] = "abcdefg";  // 7 characters fill 8 bytes
    pathAddBackslash(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "abcdefg");
    // Seven characters, the backslash and the terminator fill these 9 bytes exactly, so this is
    // the smallest buffer in which the call still changes the text.
    char roomy[9] = "abcdefg";
    pathAddBackslash(roomy, sizeof roomy);
    EXPECT_STREQ(roomy, "abcdefg\\");
}

TEST(PathHelpers, RemoveBackslash) {
    // The table draws the line at length, not at what the path means: strings of up to three
    // characters stay as they are. That protects "C:\\", which without its backslash would no
    // longer be a root, but it also keeps "ab\\", while "abc\\" is cut.
    const InOut cases[] = {{"C:\\", "C:\\"}, {"C:\\a\\", "C:\\a"},
                           {"a\\", "a\\"},   {"ab\\", "ab\\"},
                           {"abc\\", "abc"}, {"C:\\a", "C:\\a"},
                           {"", ""},         {"\\\\srv\\share\\", "\\\\srv\\share"}};
    for (const auto& c : cases) {
        char buffer[272];
        strcpy(buffer, c.in);
        EXPECT_EQ(pathRemoveBackslash(buffer), buffer);
        EXPECT_STREQ(buffer, c.out) << c.in;
    }
}

TEST(PathHelpers, FindExtension) {
    // The last dot of the whole string counts, even one in a folder name: "C:\\dir.x\\name" gives
    // 6, the dot in "dir.x". Callers that want the extension of the name alone have to pass just
    // the name.
    struct Case {
        const char* path;
        int offset;  // -1: none
    } cases[] = {{"C:\\dir.x\\name", 6}, {"C:\\a.b\\c", 4}, {"file.txt", 4},
                 {"archive.tar.gz", 11}, {"", -1},          {"noext", -1},
                 {".hidden", 0},         {"a.", 1}};
    for (const auto& c : cases) {
        const char* dot = pathFindExtension(c.path);
        // Without a dot the result is null and not a pointer to the end of the string, so it has
        // to be checked before use.
        if (c.offset < 0)
            EXPECT_EQ(dot, nullptr) << c.path;
        else
            EXPECT_EQ(dot, c.path + c.offset) << c.path;
    }
}

TEST(PathHelpers, ReplaceExtension) {
    // The cut is made at the dot pathFindExtension finds, so a dot in a folder takes the name away
    // with it: "C:\\dir.x\\name" becomes "C:\\dir". Null and "" both mean cut and add nothing. A
    // path without a dot just gets the extension added.
    struct Case {
        const char* path;
        const char* extension;
        const char* result;
    } cases[] = {{"C:\\dir.x\\name", "", "C:\\dir"}, {"C:\\dir.x\\name", nullptr, "C:\\dir"},
                 {"a.txt", ".bak", "a.bak"},         {"a.txt", ".longer", "a.longer"},
                 {"name", ".exe", "name.exe"},       {"name", "", "name"},
                 {"name", nullptr, "name"},          {"a.b.c", ".d", "a.b.d"}};
    for (const auto& c : cases) {
        char buffer[272];
        strcpy(buffer, c.path);
        EXPECT_EQ(pathReplaceExtension(buffer, c.extension), 1);
        EXPECT_STREQ(buffer, c.result) << c.path;
    }
    EXPECT_EQ(pathReplaceExtension(nullptr, ".x"), 0);
}

TEST(PathHelpers, ReplaceExtensionStaysInTheBuffer) {
    // The helper takes no size and counts on 272 bytes, so callers must not pass a smaller buffer.
    // Of ".exe" only the dot fits here: 270 characters and the dot make 271, and the terminator
    // takes the last byte.
    char buffer[272 + 8];
    memset(buffer, 'a', 270);
    buffer[270] = 0;
    // The nine bytes from 271 on get a known value. Byte 271 is overwritten by the terminator; 272
    // lies outside the assumed buffer and has to keep 0x5A.
    memset(buffer + 271, 0x5A, 9);
    pathReplaceExtension(buffer, ".exe");
    EXPECT_EQ(strlen(buffer), 271u);
    EXPECT_EQ(buffer[270], '.');
    EXPECT_EQ(buffer[272], 0x5A);  // never written past 272 bytes
}

TEST(PathHelpers, FileName) {
    // A colon ends the drive only as the second character: "C:name" gives "name", but in "a\\b:c"
    // it belongs to the name.
    const InOut cases[] = {
        {"C:name", "name"},         {"name", "name"},  {"C:\\", ""}, {"C:\\a\\b.txt", "b.txt"},
        {"\\\\srv\\share\\f", "f"}, {"a\\b:c", "b:c"}, {"", ""}};
    for (const auto& c : cases) EXPECT_STREQ(pathFileName(c.in), c.out) << c.in;
}

TEST(PathHelpers, CopyFileNameAndFolder) {
    // The folder keeps its trailing backslash or colon, so folder and name joined give the path
    // again: "C:" and "b.txt" make "C:b.txt".
    struct Case {
        const char* path;
        const char* name;
        const char* folder;
    } cases[] = {{"C:\\a\\b.txt", "b.txt", "C:\\a\\"},
                 {"b.txt", "b.txt", ""},
                 {"C:b.txt", "b.txt", "C:"},
                 {"C:\\", "", "C:\\"},
                 {"\\\\srv\\share\\x", "x", "\\\\srv\\share\\"}};
    for (const auto& c : cases) {
        char name[272], folder[272];
        EXPECT_EQ(pathCopyFileName(c.path, name, sizeof name), name);
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_EQ(pathCopyFolder(c.path, folder, sizeof folder), folder);
        EXPECT_STREQ(folder, c.folder) << c.path;
        char inPlace[272];
        strcpy(inPlace, c.path);
        // Source and target are the same buffer here, so the helper must not clear its output
        // before it has read the path.
        pathCopyFolder(inPlace, inPlace, sizeof inPlace);
        EXPECT_STREQ(inPlace, c.folder) << c.path;
    }
    char out[4];
    EXPECT_EQ(pathCopyFolder(nullptr, out, sizeof out), nullptr);
    EXPECT_EQ(pathCopyFileName(nullptr, out, sizeof out), nullptr);
}

TEST(PathHelpers, CutLastInSuccession) {
    // Each string is the expected result of cutting the one before it, and the last cannot be cut
    // further. A drive keeps its backslash, so "C:\\a" becomes "C:\\" and not "C:".
    const std::vector<std::vector<std::string>> chains = {
        {"C:\\a\\b", "C:\\a", "C:\\"},
        {"\\\\srv\\share\\d", "\\\\srv\\share", "\\\\srv", "\\\\"},
        {"a\\b", "a", ""},
        {"\\x\\y", "\\x", "\\"},
    };
    for (const auto& chain : chains) {
        char buffer[272];
        strcpy(buffer, chain[0].c_str());
        for (size_t i = 1; i < chain.size(); ++i) {
            EXPECT_EQ(pathCutLast(buffer), 1) << chain[i - 1];
            EXPECT_EQ(buffer, chain[i]);
        }
        // At the end of a chain the call returns 0 and leaves the text alone, so a loop that
        // climbs up through the folders can stop on the result.
        EXPECT_EQ(pathCutLast(buffer), 0) << buffer;
        EXPECT_EQ(buffer, chain.back());
    }
}

TEST(PathHelpers, IsRoot) {
    // A drive is a root only with its backslash, a share only without one: "C:\\" gives 1 and
    // "\\\\srv\\share\\" gives 0. Share paths may therefore need their trailing backslash removed
    // before the question is asked.
    struct Case {
        const char* path;
        int root;
    } cases[] = {{"C:\\", 1},
                 {"C:", 0},
                 {"\\", 1},
                 {"\\\\srv\\share", 1},
                 {"\\\\srv", 1},
                 {"\\\\srv\\share\\", 0},
                 {"\\\\srv\\share\\x", 0},
                 {"\\x", 0},
                 {"", 0},
                 {"C:\\a", 0},
                 {"abc", 0}};
    for (const auto& c : cases) EXPECT_EQ(pathIsRoot(c.path), c.root) << c.path;
    EXPECT_EQ(pathIsRoot(nullptr), 0);
}

TEST(PathHelpers, RootAndWithoutRoot) {
    // Root and rest joined give the path again, but the backslash between them falls on different
    // sides. A drive root includes it, leaving "a\\b"; a share root stops before it, leaving
    // "\\x". With no root, the root buffer is emptied and the rest is the whole path.
    struct Case {
        const char* path;
        int found;
        const char* root;
        const char* rest;
    } cases[] = {{"C:\\a\\b", 1, "C:\\", "a\\b"},
                 {"\\\\srv\\share\\x", 1, "\\\\srv\\share", "\\x"},
                 {"a\\b", 0, "", "a\\b"},
                 {"\\tmp\\x", 1, "\\", "tmp\\x"},
                 {"C:\\", 1, "C:\\", ""}};
    for (const auto& c : cases) {
        char root[272], rest[272];
        EXPECT_EQ(pathRoot(c.path, root, sizeof root), c.found) << c.path;
        EXPECT_STREQ(root, c.root) << c.path;
        EXPECT_EQ(pathWithoutRoot(c.path, rest, sizeof rest), rest);
        EXPECT_STREQ(rest, c.rest) << c.path;
    }
}

TEST(PathHelpers, NthBackslashAndSlashes) {
    // The count starts at 1 while the result is an offset from 0. The path has backslashes at 2, 4
    // and 6 and a length of 8.
    EXPECT_EQ(pathNthBackslash("C:\\x\\y\\z", 1), 2u);
    EXPECT_EQ(pathNthBackslash("C:\\x\\y\\z", 2), 4u);
    EXPECT_EQ(pathNthBackslash("C:\\x\\y\\z", 4), 8u);  // fewer: the length
    EXPECT_EQ(pathNthBackslash("", 1), 0u);
    char buffer[] = "a/b\\c/";
    pathSlashesToBackslashes(buffer);
    EXPECT_STREQ(buffer, "a\\b\\c\\");
}

}  // namespace
}  // namespace zbx

// Output beside the target, the one-step replace and file identity.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "files/file_services.h"
#include "tests/support/test_support.h"

namespace zbx {
namespace {

using test::readBytes;
using test::ScratchFolder;
using test::writeBytes;
namespace fs = std::filesystem;

// The services hand back names with backslashes, but std::filesystem on POSIX splits only at '/'.
// Without the swap, parent_path() and extension() would treat the whole name as one component. The
// string is taken by value, so the caller's copy keeps its backslashes.
std::string nativeOf(std::string system) {
    for (char& c : system)
        if (c == '\\') c = '/';
    return system;
}

TEST(CreateBeside, NewFileInTheTargetsFolderWithItsFolders) {
    ScratchFolder dir;
    char first[272], second[272];
    // Folders a and b do not exist yet, so this call has to make them; the next one finds them in
    // place. Since the first file is still on disk then, the second call must settle on another
    // name.
    FileHandle a = fileCreateBeside(dir.path("a\\b\\t.txt").c_str(), first, sizeof first);
    FileHandle b = fileCreateBeside(dir.path("a\\b\\t.txt").c_str(), second, sizeof second);
    ASSERT_NE(a, kInvalidFile);
    ASSERT_NE(b, kInvalidFile);
    EXPECT_STRNE(first, second);
    for (const char* name : {first, second}) {
        EXPECT_EQ(fs::path(nativeOf(name)).parent_path(), fs::path(dir.nativeChild("a/b")));
        EXPECT_EQ(fs::path(nativeOf(name)).extension(), ".~zx");
    }
    EXPECT_FALSE(fs::exists(dir.nativeChild("a/b/t.txt")));
    fileClose(a);
    fileClose(b);
}

TEST(CreateBeside, ANameThatWouldNotFitIsRefused) {
    ScratchFolder dir;
    // The count of d's shrinks as the scratch path grows, so the folder path has the same length
    // wherever the tests run. With one joining backslash it is 264 characters and the target 270,
    // which still fits 272 bytes; the longer name beside it is what does not.
    std::string deep = dir.path(std::string(271 - dir.path().size() - 8, 'd')) + "\\t.txt";
    char name[272];
    EXPECT_EQ(fileCreateBeside(deep.c_str(), name, sizeof name), kInvalidFile);
    // The buffer was not initialised, so the empty string shows that a refusal also clears it.
    EXPECT_STREQ(name, "");
}

TEST(Replace, TakesThePlaceOfFilesAndLinksWithoutWritingThroughThem) {
    ScratchFolder dir;
    writeBytes(dir.nativeChild("outside.txt"), "outside");
    ASSERT_EQ(symlink(dir.nativeChild("outside.txt").c_str(), dir.nativeChild("sym").c_str()), 0);
    fs::create_hard_link(dir.nativeChild("outside.txt"), dir.nativeChild("hard"));
    writeBytes(dir.nativeChild("plain"), "plain");
    // Writing through "sym" or "hard" would change outside.txt, which is why its content is
    // checked after every round. "missing" shows that the target need not exist.
    for (const char* target : {"sym", "hard", "plain", "missing"}) {
        // A successful replace uses up its source, so each round writes a new one, with the
        // target's name in it to tell the rounds apart.
        writeBytes(dir.nativeChild("new"), std::string("new ") + target);
        EXPECT_EQ(fileReplace(dir.path("new").c_str(), dir.path(target).c_str()), 1) << target;
        EXPECT_FALSE(fs::exists(dir.nativeChild("new")));
        EXPECT_FALSE(fs::is_symlink(dir.nativeChild(target)));
        EXPECT_EQ(readBytes(dir.nativeChild(target)), std::string("new ") + target);
        EXPECT_EQ(readBytes(dir.nativeChild("outside.txt")), "outside") << target;
    }
}

TEST(Replace, AFolderIsNotReplaced) {
    ScratchFolder dir;
    fs::create_directories(dir.nativeChild("folder"));
    writeBytes(dir.nativeChild("new"), "new");
    EXPECT_EQ(fileReplace(dir.path("new").c_str(), dir.path("folder").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(dir.nativeChild("folder")));
    // After a refusal the source must still be there, or the new content would be lost.
    EXPECT_EQ(readBytes(dir.nativeChild("new")), "new");
}

TEST(Identity, OneFileUnderEverySpellingAndLink) {
    ScratchFolder dir;
    fs::create_directories(dir.nativeChild("sub"));
    writeBytes(dir.nativeChild("sub/f.bin"), "f");
    writeBytes(dir.nativeChild("other.bin"), "f");
    fs::create_hard_link(dir.nativeChild("sub/f.bin"), dir.nativeChild("hard.bin"));
    ASSERT_EQ(symlink(dir.nativeChild("sub").c_str(), dir.nativeChild("via").c_str()), 0);
    FileIdentity base, other;
    ASSERT_EQ(fileIdentity(dir.path("sub\\f.bin").c_str(), &base), 1);
    // Two spellings differ only in text, one is a second hard link and one goes through a linked
    // folder, so comparing path strings could not give this result.
    for (const char* spelling : {"sub\\..\\sub\\f.bin", "sub\\\\f.bin", "hard.bin", "via\\f.bin"}) {
        ASSERT_EQ(fileIdentity(dir.path(spelling).c_str(), &other), 1) << spelling;
        EXPECT_TRUE(other.volume == base.volume && other.index == base.index) << spelling;
    }
    ASSERT_EQ(fileIdentity(dir.path("other.bin").c_str(), &other), 1);
    // other.bin holds the same byte as f.bin: equal content does not make it the same file.
    EXPECT_FALSE(other.volume == base.volume && other.index == base.index);
    EXPECT_EQ(fileIdentity(dir.path("missing").c_str(), &other), 0);
}

}  // namespace
}  // namespace zbx

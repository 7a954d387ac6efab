// Removal of the temporary folder on real folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "launch/installation_run.h"
#include "tests/launch/launch_test_support.h"

namespace zbx {
namespace {

namespace fs = std::filesystem;
using launchtest::Scratch;
using launchtest::systemPath;
using launchtest::writeFile;

// Builds what a removal has to cope with: files at three depths, a chain of folders without files,
// and two read-only files, one at the top and one two levels down.
void fillTree(const fs::path& folder) {
    writeFile(folder / "setup.exe", "program");
    writeFile(folder / "readme.txt", "text");
    writeFile(folder / "a" / "b" / "deep.txt", "deep");
    writeFile(folder / "a" / "second.txt", "2");
    fs::create_directories(folder / "empty" / "nested");
    chmod((folder / "readme.txt").c_str(), 0444);
    chmod((folder / "a" / "b" / "deep.txt").c_str(), 0444);
}

struct RemovalCase {
    const char* name;
    const char* numbered;  // the folder above the removed one
    const char* leaf;
    // Whether the folder named by numbered must disappear together with the leaf.
    bool parentRemoved;
};

class TempFolderRemoval : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(TempFolderRemoval, RemovesTheTreeAndOnlyANumberedParent) {
    const RemovalCase& c = GetParam();
    Scratch scratch;
    fs::path parent = scratch / c.numbered;
    fs::path folder = parent / c.leaf;
    fillTree(folder);
    // Lies beside the numbered folder, one level above the highest thing the call may remove, and
    // so catches a removal that climbs too far.
    writeFile(scratch / "outside.txt", "stays");

    EXPECT_EQ(removeTempFolder(systemPath(folder).c_str(), "*.*"), 1);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(fs::exists(parent), !c.parentRemoved);
    EXPECT_TRUE(fs::exists(scratch / "outside.txt"));
}

// The parent goes for 12345\Temp and 7\Temp but stays for 1\temp, 12345\x and abc\Temp. It takes
// both a leaf spelled exactly Temp and a number above it.
INSTANTIATE_TEST_SUITE_P(Cases, TempFolderRemoval,
                         ::testing::Values(RemovalCase{"NumberedTemp", "12345", "Temp", true},
                                           RemovalCase{"SingleDigit", "7", "Temp", true},
                                           RemovalCase{"LowerCaseTemp", "1", "temp", false},
                                           RemovalCase{"NotTemp", "12345", "x", false},
                                           RemovalCase{"NoDigitBeforeTemp", "abc", "Temp", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TempFolderRemovalEdges, TrailingBackslashIsAccepted) {
    Scratch scratch;
    fs::path folder = scratch / "42" / "Temp";
    fillTree(folder);
    // The text after the last backslash is now empty, yet Temp must still be recognised as the
    // leaf, because the numbered folder 42 has to go as well.
    std::string path = systemPath(folder) + "\\";
    EXPECT_EQ(removeTempFolder(path.c_str(), "*.*"), 1);
    EXPECT_FALSE(fs::exists(scratch / "42"));
}

TEST(TempFolderRemovalEdges, ShortPathsTouchNothing) {
    for (const char* path : {"", "\\", "C:\\", "\\ab"}) {
        EXPECT_EQ(removeTempFolder(path, "*.*"), 0) << path;
    }
    EXPECT_EQ(removeTempFolder(nullptr, "*.*"), 0);
}

// Nothing is created under the scratch folder first, so 1 means that the folder is not there
// afterwards, not that this call deleted something.
TEST(TempFolderRemovalEdges, MissingFolderCountsAsRemoved) {
    Scratch scratch;
    EXPECT_EQ(removeTempFolder(systemPath(scratch / "99" / "Temp").c_str(), "*.*"), 1);
}

TEST(TempFolderRemovalEdges, MaskLimitsFilesButNotTheWalk) {
    Scratch scratch;
    fs::path folder = scratch / "5" / "Temp";
    writeFile(folder / "one.txt", "1");
    writeFile(folder / "two.dat", "2");
    writeFile(folder / "sub" / "three.txt", "3");
    writeFile(folder / "sub" / "four.dat", "4");
    // The .dat files stay, so their folders cannot go: the result is 0.
    EXPECT_EQ(removeTempFolder(systemPath(folder).c_str(), "*.txt"), 0);
    EXPECT_FALSE(fs::exists(folder / "one.txt"));
    EXPECT_TRUE(fs::exists(folder / "two.dat"));
    // The name sub does not match *.txt, yet three.txt inside it is gone: the mask chooses files
    // and does not decide which folders are entered.
    EXPECT_FALSE(fs::exists(folder / "sub" / "three.txt"));
    EXPECT_TRUE(fs::exists(folder / "sub" / "four.dat"));
}

TEST(TempFolderRemovalEdges, LinksArePrunedNotFollowed) {
    Scratch scratch;
    fs::path folder = scratch / "8" / "Temp";
    fs::path outside = scratch / "precious";
    writeFile(outside / "keep.txt", "keep");
    writeFile(folder / "file.txt", "x");
    // Both links lead out of Temp, one to a folder and one to a file. Following the first would
    // delete keep.txt, so the removal has to delete the link entries themselves.
    fs::create_directory_symlink(outside, folder / "link-to-folder");
    fs::create_symlink(outside / "keep.txt", folder / "link-to-file");
    EXPECT_EQ(removeTempFolder(systemPath(folder).c_str(), "*.*"), 1);
    // Folder 8 can go only when Temp is empty, so this also shows that both links were removed.
    EXPECT_FALSE(fs::exists(scratch / "8"));
    EXPECT_EQ(launchtest::readFile(outside / "keep.txt"), "keep");
}

TEST(TempFolderRemovalEdges, ReadOnlySubfolderIsRemoved) {
    Scratch scratch;
    fs::path folder = scratch / "9" / "Temp";
    writeFile(folder / "ro" / "inner.txt", "x");
    chmod((folder / "ro" / "inner.txt").c_str(), 0444);
    EXPECT_EQ(removeTempFolder(systemPath(folder).c_str(), "*.*"), 1);
    EXPECT_FALSE(fs::exists(scratch / "9"));
}

}  // namespace
}  // namespace zbx

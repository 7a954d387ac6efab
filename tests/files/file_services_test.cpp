// File operations, folder chains, temporary names and the POSIX mapping of
// attributes and times.
#include "files/file_services.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "files/path_helpers.h"
#include "tests/support/test_support.h"

namespace zbx {
namespace {

using test::readBytes;
using test::ScratchFolder;
using test::writeBytes;

bool isDir(const std::string& native) {
    return std::filesystem::is_directory(native);
}

// Modes r, a and v need an existing file and keep its bytes, while b and w create the file or
// empty it. In "rb" the r decides, so "old" survives; in "wb" the file is emptied. "x" and the
// empty mode are refused even though the file is there.
TEST(FileOpen, ModesTable) {
    ScratchFolder dir;
    struct Case {
        const char* mode;
        bool existing;
        bool opens;
        const char* contentAfter;  // null: file missing afterwards
    } cases[] = {
        {"x", true, false, "old"},    {"", true, false, "old"}, {"r", false, false, nullptr},
        {"rb", true, true, "old"},    {"a", true, true, "old"}, {"a", false, false, nullptr},
        {"b", true, true, ""},        {"b", false, true, ""},   {"v", true, true, "old"},
        {"v", false, false, nullptr}, {"wb", true, true, ""},   {"w", false, true, ""},
    };
    for (const auto& c : cases) {
        std::string native = dir.nativeChild("f");
        // All rows share the name f, so what the row before left behind has to go first. Where
        // there is nothing to remove, the failed unlink does not matter.
        unlink(native.c_str());
        if (c.existing) writeBytes(native, "old");
        FileHandle h = fileOpen(dir.path("f").c_str(), c.mode);
        EXPECT_EQ(h != kInvalidFile, c.opens) << c.mode << (c.existing ? " existing" : " missing");
        if (h != kInvalidFile) {
            EXPECT_EQ(fileClose(h), 1);
        }
        if (c.contentAfter) {
            EXPECT_EQ(readBytes(native), c.contentAfter) << c.mode;
        } else {
            // A refused open must not leave an empty file behind.
            EXPECT_FALSE(std::filesystem::exists(native)) << c.mode;
        }
    }
    // The last row left f on disk, so the refusal comes from the null mode and not from a missing
    // file.
    EXPECT_EQ(fileOpen(dir.path("f").c_str(), nullptr), kInvalidFile);
}

TEST(FileOpen, ReadWriteSeekTellSize) {
    ScratchFolder dir;
    FileHandle h = fileOpen(dir.path("data").c_str(), "b");
    ASSERT_NE(h, kInvalidFile);
    EXPECT_EQ(fileWrite(h, "hello world", 11), 11);
    EXPECT_EQ(fileSize(h), 11);
    EXPECT_EQ(fileTell(h), 11);
    EXPECT_EQ(fileSeek(h, 6, kSeekBegin), 6);
    // The read asks for 16 bytes and gets the 5 that are left. It adds no terminator of its own
    // that the test could count on, so the zeroed buffer supplies the one EXPECT_STREQ needs.
    char buffer[16] = {};
    EXPECT_EQ(fileRead(h, buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "world");
    EXPECT_EQ(fileRead(h, buffer, sizeof buffer), 0);  // end of file
    // Offsets from the end are added to the size: 11 - 5 = 6. The next seek starts from there, 6 -
    // 1 = 5, and one that would land before the start returns -1.
    EXPECT_EQ(fileSeek(h, -5, kSeekEnd), 6);
    EXPECT_EQ(fileSeek(h, -1, kSeekCurrent), 5);
    EXPECT_EQ(fileSeek(h, -100, kSeekBegin), -1);
    EXPECT_EQ(fileClose(h), 1);
    // On an invalid handle the result is -1, which a caller can tell from the 0 that means end of
    // file.
    EXPECT_EQ(fileRead(kInvalidFile, buffer, 1), -1);
    EXPECT_EQ(fileWrite(kInvalidFile, buffer, 1), -1);
    EXPECT_EQ(fileSize(kInvalidFile), -1);
}

TEST(FileOpen, SeekTo4GiBMinusOneIsAPosition) {
    ScratchFolder dir;
    FileHandle h = fileOpen(dir.path("big").c_str(), "b");
    ASSERT_NE(h, kInvalidFile);
    // In 32 bits this position is all ones, the same pattern as -1, so a seek that passed its
    // result through 32 bits would look like a failure.
    const int64_t far = 4294967295LL;
    EXPECT_EQ(fileSeek(h, far, kSeekBegin), far);
    EXPECT_EQ(fileWrite(h, "x", 1), 1);  // sparse on the file systems we run on
    // One byte written at 4294967295 makes the size 4294967296, the first value that needs more
    // than 32 bits.
    EXPECT_EQ(fileSize(h), far + 1);
    // Seeking past the end is allowed and moves only the position; the file would grow with a
    // later write.
    EXPECT_EQ(fileSeek(h, far + 10, kSeekBegin), far + 10);
    EXPECT_EQ(fileTell(h), far + 10);
    fileClose(h);
}

TEST(FileOpen, FolderIsNotAFile) {
    ScratchFolder dir;
    // POSIX open() grants read access to a folder, so the refusal cannot be left to open()
    // failing.
    EXPECT_EQ(fileOpen(dir.path().c_str(), "r"), kInvalidFile);
}

TEST(FileServices, ExistsAndDelete) {
    ScratchFolder dir;
    writeBytes(dir.nativeChild("f.txt"), "x");
    mkdir(dir.nativeChild("sub").c_str(), 0700);
    EXPECT_EQ(fileExists(dir.path("f.txt").c_str()), 1);
    // fileExists and folderExists exclude each other: a folder is no file here, and a file is no
    // folder further down.
    EXPECT_EQ(fileExists(dir.path("sub").c_str()), 0);
    EXPECT_EQ(fileExists(dir.path("none").c_str()), 0);
    EXPECT_EQ(folderExists(dir.path("sub").c_str()), 1);
    EXPECT_EQ(folderExists((dir.path("sub") + "\\").c_str()), 1);
    EXPECT_EQ(folderExists(dir.path("f.txt").c_str()), 0);
    EXPECT_EQ(fileDelete(dir.path("sub").c_str()), 0);
    EXPECT_EQ(fileDelete(dir.path("f.txt").c_str()), 1);
    // Deleting a missing file counts as a failure, unlike folderRemove, which returns 1 for a
    // missing path.
    EXPECT_EQ(fileDelete(dir.path("f.txt").c_str()), 0);
}

TEST(FileServices, FindFirstFillsTheRecord) {
    ScratchFolder dir;
    writeBytes(dir.nativeChild("Setup.exe"), "12345");
    FindRecord r;
    ASSERT_EQ(fileFindFirst(dir.path("Setup.exe").c_str(), &r), 1);
    EXPECT_STREQ(r.name, "Setup.exe");
    // The size is split into two 32-bit halves, so a caller has to join them for files of 4 GiB
    // and more.
    EXPECT_EQ(r.sizeLow, 5u);
    EXPECT_EQ(r.sizeHigh, 0u);
    EXPECT_EQ(r.attributes, kAttrArchive);
    // wildcardMatch tells upper from lower case, as its own table shows, so ignoring case is a
    // rule of the search.
    ASSERT_EQ(fileFindFirst((dir.path() + "\\*.EXE").c_str(), &r), 1);  // patterns ignore case
    EXPECT_STREQ(r.name, "Setup.exe");
    EXPECT_EQ(fileFindFirst((dir.path() + "\\*.dll").c_str(), &r), 0);
    EXPECT_EQ(fileFindFirst(dir.path("missing").c_str(), &r), 0);
}

TEST(FileServices, FindEnumeratesAFolder) {
    ScratchFolder dir;
    for (const char* n : {"a.txt", "b.txt", "c.bin"}) writeBytes(dir.nativeChild(n), n);
    FindRecord r;
    PlatformHandle h = kInvalidHandle;
    // This call already delivers the first match along with the handle; platformFindNext supplies
    // only the ones after it. The caller has to close the handle when done.
    ASSERT_EQ(platformFindFirstHandle((dir.path() + "\\*.txt").c_str(), &r, &h), kPlatformOk);
    ASSERT_NE(h, kInvalidHandle);
    // The set starts with the first record's name, which the loop would miss. A set also makes the
    // check independent of the order in which the file system lists its entries.
    std::set<std::string> names{r.name};
    while (platformFindNext(h, &r) == kPlatformOk) names.insert(r.name);
    platformFindClose(h);
    EXPECT_EQ(names, (std::set<std::string>{"a.txt", "b.txt"}));
}

TEST(FileServices, AttributesMapToModes) {
    ScratchFolder dir;
    std::string native = dir.nativeChild("f");
    writeBytes(native, "x");
    // Success is 0 here, because the call returns an error code and not the 1 that fileClose or
    // fileDelete give.
    EXPECT_EQ(fileSetAttributes(dir.path("f").c_str(), kAttrReadOnly | kAttrHidden), 0u);
    struct stat st;
    stat(native.c_str(), &st);
    // 0222 covers the write bits of owner, group and others: read-only means that all three are
    // gone.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    uint32_t attributes = 0;
    EXPECT_EQ(platformGetAttributes(dir.path("f").c_str(), &attributes), kPlatformOk);
    // Hidden has no counterpart in a POSIX mode, so it is not reported back. Archive is reported
    // although the call did not ask for it, since it comes with being an ordinary file.
    EXPECT_EQ(attributes, kAttrArchive | kAttrReadOnly);
    EXPECT_EQ(fileSetAttributes(dir.path("f").c_str(), kAttrArchive), 0u);
    stat(native.c_str(), &st);
    // Leaving out kAttrReadOnly gives the write permission back. The test asks only for the
    // owner's bit and leaves the others open.
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    EXPECT_EQ(platformGetAttributes(dir.path().c_str(), &attributes), kPlatformOk);
    EXPECT_EQ(attributes, kAttrFolder);
    EXPECT_NE(fileSetAttributes(dir.path("missing").c_str(), kAttrArchive), 0u);
}

TEST(FileServices, DosTimeIsLocalTime) {
    ScratchFolder dir;
    FileHandle h = fileOpen(dir.path("t").c_str(), "w");
    ASSERT_NE(h, kInvalidFile);
    // 2021-07-15 13:45:30 local time.
    uint16_t date = static_cast<uint16_t>((41 << 9) | (7 << 5) | 15);
    // DOS dates count years from 1980, so 41 is 2021, and DOS times store seconds halved, so 15 is
    // 30 seconds. An even second is chosen because an odd one could not survive the round trip
    // compared at the end.
    uint16_t time = static_cast<uint16_t>((13 << 11) | (45 << 5) | 15);
    EXPECT_EQ(fileSetDosTime(h, date, time), 0u);
    fileClose(h);
    struct stat st;
    stat(dir.nativeChild("t").c_str(), &st);
    struct tm local;
    localtime_r(&st.st_mtime, &local);
    // struct tm counts years from 1900 and months from 0, so 2021 is 121 and July is 6.
    EXPECT_EQ(local.tm_year, 121);
    EXPECT_EQ(local.tm_mon, 6);
    EXPECT_EQ(local.tm_mday, 15);
    EXPECT_EQ(local.tm_hour, 13);
    EXPECT_EQ(local.tm_min, 45);
    EXPECT_EQ(local.tm_sec, 30);
    uint16_t backDate = 0, backTime = 0;
    FindRecord r;
    ASSERT_EQ(fileFindFirst(dir.path("t").c_str(), &r), 1);
    // The way back has to use local time as well. If one direction took UTC, the hour would differ
    // in any zone with an offset.
    ASSERT_EQ(platformFileTimeToDosTime(r.writeTime, &backDate, &backTime), kPlatformOk);
    EXPECT_EQ(backDate, date);
    EXPECT_EQ(backTime, time);
}

TEST(FileServices, InvalidDosTimeFailsAndSetsNothing) {
    ScratchFolder dir;
    FileHandle h = fileOpen(dir.path("t").c_str(), "w");
    struct stat before;
    // fstat gets the handle's value as its descriptor, so this test depends on a FileHandle being
    // the POSIX descriptor itself.
    fstat(static_cast<int>(h), &before);
    // Each row breaks just one thing: bad dates come with time 0, which is midnight, and bad times
    // with this good date. A failure can then be put down to the one field.
    const uint16_t valid = static_cast<uint16_t>((41 << 9) | (7 << 5) | 15);
    const struct {
        uint16_t date, time;
    } bad[] = {{static_cast<uint16_t>((41 << 9) | (13 << 5) | 1), 0},  // month 13
               {static_cast<uint16_t>((41 << 9) | (0 << 5) | 1), 0},   // month 0
               {static_cast<uint16_t>((41 << 9) | (2 << 5) | 30), 0},  // 30 February
               {static_cast<uint16_t>((41 << 9) | (1 << 5) | 0), 0},   // day 0
               {valid, static_cast<uint16_t>(24 << 11)},               // hour 24
               {valid, static_cast<uint16_t>(60 << 5)},                // minute 60
               {valid, 30}};                                           // 60 seconds
    // The bit fields have room for these values, five bits for the hour and four for the month, so
    // unpacking alone does not catch them. mktime would not either: it turns 30 February 2021 into
    // 2 March without an error.
    for (const auto& b : bad) EXPECT_NE(fileSetDosTime(h, b.date, b.time), 0u);
    struct stat after;
    fstat(static_cast<int>(h), &after);
    // The bad dates lie in 2021 and the file was made just now, so a time set by mistake would
    // show even in whole seconds.
    EXPECT_EQ(before.st_mtime, after.st_mtime);
    fileClose(h);
}

TEST(FolderChain, CreatesEachLevelBelowTheRoot) {
    ScratchFolder dir;
    std::string target = dir.path() + "\\x\\y\\z";
    EXPECT_EQ(folderCreateChain(target.c_str()), 1);
    EXPECT_TRUE(isDir(dir.nativeChild("x/y/z")));
    // A chain that is already there counts as success, so callers need not check first; the
    // trailing backslash adds no level.
    EXPECT_EQ(folderCreateChain((target + "\\").c_str()), 1);  // exists already
}

TEST(FolderChain, FailsWhereAPrefixIsAFile) {
    ScratchFolder dir;
    writeBytes(dir.nativeChild("x"), "file");
    // x exists but is a file, so no y can be made below it and the chain has to stop there.
    EXPECT_EQ(folderCreateChain((dir.path() + "\\x\\y").c_str()), 0);
    EXPECT_EQ(folderCreateChain(""), 0);
}

TEST(CreateWithFolders, ReplacesAReadOnlyFile) {
    ScratchFolder dir;
    std::string native = dir.nativeChild("ro.txt");
    writeBytes(native, "old contents");
    // Mode 0444 makes a plain open for writing fail unless the tests run as root, so the service
    // has to deal with the old file first.
    chmod(native.c_str(), 0444);
    FileHandle h = fileCreateWithFolders(dir.path("ro.txt").c_str());
    ASSERT_NE(h, kInvalidFile);
    fileWrite(h, "new", 3);
    fileClose(h);
    // The new text is shorter than the old, so any bytes left from "old contents" would show up
    // behind it.
    EXPECT_EQ(readBytes(native), "new");
}

TEST(CreateWithFolders, CreatesMissingFolders) {
    ScratchFolder dir;
    FileHandle h = fileCreateWithFolders((dir.path() + "\\a\\b\\c.txt").c_str());
    ASSERT_NE(h, kInvalidFile);
    fileClose(h);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.nativeChild("a/b/c.txt")));
}

TEST(CreateWithFolders, NeverWritesThroughASymlink) {
    ScratchFolder dir;
    writeBytes(dir.nativeChild("victim"), "keep");
    symlink(dir.nativeChild("victim").c_str(), dir.nativeChild("link").c_str());
    // A link in the target's place makes both calls fail and stays where it is. fileReplace
    // differs: it puts the new file where the link was.
    EXPECT_EQ(fileCreateWithFolders(dir.path("link").c_str()), kInvalidFile);
    EXPECT_EQ(fileOpen(dir.path("link").c_str(), "wb"), kInvalidFile);
    EXPECT_EQ(readBytes(dir.nativeChild("victim")), "keep");
}

TEST(FolderRemove, Rules) {
    ScratchFolder dir;
    // Mode 0500 does not stop the removal on POSIX, where taking away an entry depends on the
    // permissions of the folder that holds it.
    mkdir(dir.nativeChild("empty").c_str(), 0500);  // read-only folder
    mkdir(dir.nativeChild("full").c_str(), 0700);
    writeBytes(dir.nativeChild("full/f"), "x");
    writeBytes(dir.nativeChild("file"), "x");
    EXPECT_EQ(folderRemove(dir.path("empty").c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.nativeChild("empty")));
    // A folder that still has entries is the one case here that returns 0, and its content must
    // not be deleted along with it. A plain file or a missing path gives 1, since no folder is
    // left to remove, and the file stays.
    EXPECT_EQ(folderRemove(dir.path("full").c_str()), 0);
    EXPECT_EQ(folderRemove(dir.path("file").c_str()), 1);  // not a folder
    EXPECT_TRUE(std::filesystem::exists(dir.nativeChild("file")));
    EXPECT_EQ(folderRemove(dir.path("missing").c_str()), 1);
}

bool isDecimalOfAtMost8(const std::string& s) {
    if (s.empty() || s.size() > 8) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

TEST(TempNames, FileNameShape) {
    ScratchFolder dir;
    char name[272];
    EXPECT_EQ(makeTempFileName((dir.path() + "\\").c_str(), ".~cx", name, sizeof name), 1);
    std::string s = name;
    std::string prefix = dir.path() + "\\";
    ASSERT_EQ(s.compare(0, prefix.size(), prefix), 0) << s;
    // At least one character has to stand between the folder and the four of ".~cx". The check
    // also keeps the length worked out for substr below from wrapping round, as sizes are
    // unsigned.
    ASSERT_GT(s.size(), prefix.size() + 4);
    EXPECT_EQ(s.substr(s.size() - 4), ".~cx");
    EXPECT_TRUE(isDecimalOfAtMost8(s.substr(prefix.size(), s.size() - prefix.size() - 4))) << s;
}

TEST(TempNames, FolderNameShapeCreatesNothing) {
    ScratchFolder dir;
    char name[272];
    // The folder is passed without a trailing backslash here, while makeTempFileName above gets
    // one. The result has two levels below it, a number and then Temp, for example
    // "\\12345678\\Temp".
    EXPECT_EQ(makeTempFolderName(dir.path().c_str(), name, sizeof name), 1);
    std::string s = name;
    std::string prefix = dir.path() + "\\";
    ASSERT_EQ(s.compare(0, prefix.size(), prefix), 0);
    ASSERT_EQ(s.substr(s.size() - 5), "\\Temp");
    EXPECT_TRUE(isDecimalOfAtMost8(s.substr(prefix.size(), s.size() - prefix.size() - 5)));
    // Only a name is produced, so another process could still take it; createTempFolderExclusive
    // is the call that also creates the folders.
    EXPECT_TRUE(std::filesystem::is_empty(dir.native()));
}

TEST(TempNames, ExclusiveFileIsOwnerOnlyAndNeverReused) {
    ScratchFolder dir;
    char first[272], second[272];
    FileHandle a = createTempFileExclusive((dir.path() + "\\").c_str(), ".~cx", first, 272);
    FileHandle b = createTempFileExclusive((dir.path() + "\\").c_str(), ".~cx", second, 272);
    ASSERT_NE(a, kInvalidFile);
    ASSERT_NE(b, kInvalidFile);
    EXPECT_STRNE(first, second);  // same clock second: the collision drew a new number
    fileClose(a);
    fileClose(b);
    char native[1024];
    // The service returns its own spelling of the path, which lstat cannot use until it is mapped
    // to the native one.
    platformNativePath(first, native, sizeof native);
    struct stat st;
    ASSERT_EQ(lstat(native, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(TempNames, ExclusiveCreateNeverFollowsAPlantedSymlink) {
    // The names cannot be predicted any more; what keeps a planted link
    // harmless when one is met anyway is the exclusive create under them.
    ScratchFolder dir;
    writeBytes(dir.nativeChild("target"), "keep");
    ASSERT_EQ(symlink(dir.nativeChild("target").c_str(), dir.nativeChild("12345.~cx").c_str()), 0);
    PlatformHandle h = 0;
    PlatformError e = platformCreateFile(dir.path("12345.~cx").c_str(), kAccessWrite, kShareRead,
                                         kCreateNew, kAttrArchive, 1, &h);
    EXPECT_EQ(h, kInvalidHandle);
    // The "exists" error has to be distinct from others, because drawing another number helps only
    // when the name is taken.
    EXPECT_EQ(platformErrorIsExists(e), 1);
    EXPECT_EQ(platformLastError(), e);
    EXPECT_EQ(readBytes(dir.nativeChild("target")), "keep");
}

TEST(TempNames, DrawsAreNotReplayedWithinOneSecond) {
    // The clock's second seeded the old generator: every draw of a second
    // gave the same number. The system source does not repeat itself.
    ScratchFolder dir;
    std::set<std::string> names;
    // No file is created in this loop, so no collision on disk can force a new number: the names
    // differ only if the draws do.
    for (int i = 0; i < 50; ++i) {
        char name[272];
        makeTempFileName((dir.path() + "\\").c_str(), ".~cx", name, sizeof name);
        names.insert(name);
    }
    // One repeat is tolerated. With at most eight digits, 50 draws form 1225 pairs among no more
    // than 100000000 numbers, so a chance match is rare but possible.
    EXPECT_GE(names.size(), 49u);
}

TEST(TempNames, ExclusiveFolderIsOwnerOnly) {
    ScratchFolder dir;
    char first[272], second[272];
    ASSERT_EQ(createTempFolderExclusive(dir.path().c_str(), first, sizeof first), 1);
    ASSERT_EQ(createTempFolderExclusive(dir.path().c_str(), second, sizeof second), 1);
    EXPECT_STRNE(first, second);
    std::string s = first;
    EXPECT_EQ(s.substr(s.size() - 5), "\\Temp");
    char native[1024];
    platformNativePath(first, native, sizeof native);
    struct stat st;
    ASSERT_EQ(lstat(native, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Cutting the five characters of "/Temp" gives the numbered folder above it. It must be 0700
    // too, since whoever can write to the parent can rename Temp, whatever Temp's own mode is.
    std::string parent = std::string(native).substr(0, strlen(native) - 5);
    ASSERT_EQ(lstat(parent.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(TempNames, ExclusiveCreateFailsCleanlyWhereNothingCanBeCreated) {
    // The buffer starts with text so that the check for "" proves the failed call cleared it.
    // Linux lets nobody create entries under /proc, root included, so this holds whichever user
    // runs the tests.
    char name[272] = "unchanged";
    EXPECT_EQ(createTempFileExclusive("\\proc\\no-such\\x", ".~cx", name, 272), kInvalidFile);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(createTempFolderExclusive("\\proc\\no-such", name, 272), 0);
}

}  // namespace
}  // namespace zbx

// Extraction never writes through a link that already lies in the target
// tree and never outside the target folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/engine/engine_test_support.h"

namespace zbx::test {
namespace {

Bytes archiveOf(std::initializer_list<Bytes> entries) {
    Bytes out = mainHeader();
    for (const Bytes& e : entries) out.insert(out.end(), e.begin(), e.end());
    Bytes end = endBlock();
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

// The link out/sub leads to outside, so joining the entry's name to the target gives a path that
// looks internal but resolves elsewhere. Both checks are needed: the error shows the entry was
// refused, the missing outside/x.txt that nothing was written before the refusal.
TEST(TargetSafety, AFolderLinkOnTheWayIsNotFollowed) {
    TempDir dir;
    std::filesystem::create_directories(dir.native("outside"));
    std::filesystem::create_directories(dir.native("out"));
    ASSERT_EQ(symlink(dir.native("outside").c_str(), dir.native("out/sub").c_str()), 0);
    writeFile(dir.native("a.zbx"), archiveOf({fileEntry({.name = "sub\\x.txt"}, textBytes("x"))}));
    ArchiveExtractor engine;
    EXPECT_EQ(extractArchive(engine, dir.system("a.zbx"), dir.system("out")),
              uint32_t(kErrOpenFailed));
    EXPECT_FALSE(exists(dir.native("outside/x.txt")));
}

TEST(TargetSafety, AFolderEntryOverALinkIsRefused) {
    TempDir dir;
    std::filesystem::create_directories(dir.native("outside"));
    std::filesystem::create_directories(dir.native("out"));
    ASSERT_EQ(symlink(dir.native("outside").c_str(), dir.native("out/sub").c_str()), 0);
    // No file data is involved here: creating the folder alone would already change the tree
    // behind the link.
    writeFile(dir.native("a.zbx"), archiveOf({folderEntry("sub\\deeper")}));
    ArchiveExtractor engine;
    EXPECT_EQ(extractArchive(engine, dir.system("a.zbx"), dir.system("out")),
              uint32_t(kErrOpenFailed));
    EXPECT_FALSE(exists(dir.native("outside/deeper")));
}

TEST(TargetSafety, AFileLinkIsReplacedNotWrittenThrough) {
    // Runs once without callbacks and once with a Recorder, since the link must be replaced
    // whether or not a host takes part.
    for (bool withQuestion : {false, true}) {
        TempDir dir;
        writeFile(dir.native("outside.txt"), textBytes("keep me"));
        std::filesystem::create_directories(dir.native("out"));
        ASSERT_EQ(symlink(dir.native("outside.txt").c_str(), dir.native("out/f.txt").c_str()), 0);
        writeFile(dir.native("a.zbx"), archiveOf({fileEntry({.name = "f.txt"}, textBytes("new"))}));
        ArchiveExtractor engine;
        Recorder recorder;
        EXPECT_EQ(extractArchive(engine, dir.system("a.zbx"), dir.system("out"), {"*.*"}, nullptr,
                                 withQuestion ? &recorder : nullptr),
                  0u);
        // The three checks belong together: the link's destination keeps its bytes, the link
        // itself is gone, and the new content stands in its place as an entry of its own.
        EXPECT_EQ(readFile(dir.native("outside.txt")), textBytes("keep me"));
        EXPECT_FALSE(std::filesystem::is_symlink(dir.native("out/f.txt")));
        EXPECT_EQ(readFile(dir.native("out/f.txt")), textBytes("new"));
    }
}

TEST(TargetSafety, ADanglingLinkIsNotFollowedEither) {
    TempDir dir;
    std::filesystem::create_directories(dir.native("out"));
    // The destination does not exist, so an existence test that follows links sees nothing at
    // out/f.txt, while a plain creating open would make the file outside.
    ASSERT_EQ(symlink(dir.native("created-outside.txt").c_str(), dir.native("out/f.txt").c_str()),
              0);
    writeFile(dir.native("a.zbx"), archiveOf({fileEntry({.name = "f.txt"}, textBytes("new"))}));
    ArchiveExtractor engine;
    EXPECT_EQ(extractArchive(engine, dir.system("a.zbx"), dir.system("out")), 0u);
    EXPECT_FALSE(exists(dir.native("created-outside.txt")));
    EXPECT_EQ(readFile(dir.native("out/f.txt")), textBytes("new"));
}

TEST(TargetSafety, NamesStayBelowTheTargetFolder) {
    // Names that try to climb out, in every form the reader lets through to
    // the target path, land inside the target folder or are refused.
    const char* names[] = {"..\\..\\escape1.txt",    "../escape2.txt",      "\\..\\escape3.txt",
                           "a\\..\\..\\escape4.txt", "....\\\\escape5.txt", "./../escape6.txt"};
    for (const char* name : names) {
        TempDir dir;
        // The target lies two levels down so that an escape stays visible: from deep/out, one step
        // up lands in deep and two land in the temporary root, both covered by the scan below.
        std::filesystem::create_directories(dir.native("deep/out"));
        writeFile(dir.native("a.zbx"), archiveOf({fileEntry({.name = name}, textBytes("x"))}));
        ArchiveExtractor engine;
        // The result is ignored because a refusal and a harmless landing place are both
        // acceptable; only where files end up counts.
        extractArchive(engine, dir.system("a.zbx"), dir.system("deep/out"));
        for (const auto& item : std::filesystem::recursive_directory_iterator(dir.native())) {
            std::string path = item.path().string();
            if (path.find("escape") == std::string::npos) continue;
            // Searching backwards from position 0 makes this a starts-with test. The closing slash
            // matters: without it a sibling such as deep/out2 would pass as inside.
            EXPECT_EQ(path.rfind(dir.native("deep/out/"), 0), 0u) << name << " -> " << path;
        }
    }
}

TEST(TargetSafety, StripFolderCannotLeadOutside) {
    TempDir dir;
    std::filesystem::create_directories(dir.native("out"));
    writeFile(dir.native("a.zbx"), archiveOf({fileEntry({.name = "ab\\c.txt"}, textBytes("x"))}));
    ExtractOptions o = extractOptions(dir.system("out"));
    // "a" is a prefix of the text "ab" but not a folder of the entry's path. Cutting its length
    // plus one separator from ab\c.txt would leave \c.txt, a name that starts at the root.
    strCopy(o.stripFolder, sizeof o.stripFolder, "a");
    ArchiveExtractor engine;
    // The target folder travels in the options, so the folder argument stays empty.
    extractArchive(engine, dir.system("a.zbx"), "", {"*.*"}, &o);
    for (const auto& item : std::filesystem::recursive_directory_iterator(dir.native())) {
        std::string path = item.path().string();
        if (path.find("c.txt") != std::string::npos) {
            EXPECT_EQ(path.rfind(dir.native("out/"), 0), 0u) << path;
        }
    }
}

}  // namespace
}  // namespace zbx::test

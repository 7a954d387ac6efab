// Archives over several volumes: names, the new-medium question, entries
// split across volume boundaries, totals and list.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/engine/engine_test_support.h"
#include "writer/archive_writer.h"

namespace zbx::test {
namespace {

// Writes a two-entry archive that the tests then open, damage or move. Method 0 keeps big.bin at
// 5,000 packed bytes, so at 2,100 bytes a volume it needs three: two could hold at most 4,200. The
// directory is declared first because the constructor body writes into it, and it must live as
// long as the volumes are used.
struct VolumeSet {
    TempDir dir;
    Bytes data = randomBytes(5000, 11);
    std::vector<std::string> volumes;

    explicit VolumeSet(uint64_t volumeSize = 2100) {
        WriterOptions options;
        options.encoder.method = 0;
        options.volumeSize = volumeSize;
        ArchiveWriter writer(options);
        writer.addMemory("big.bin", data);
        writer.addMemory("after.txt", textBytes("after"));
        std::string error;
        // A non-fatal check, as the fatal ASSERT forms return from the function and cannot be used
        // in a constructor.
        EXPECT_TRUE(writer.write(dir.system("setup.exe"), error)) << error;
        volumes = writer.volumes();
    }
};

TEST(Volumes, NamesFollowTheFirstVolume) {
    EXPECT_EQ(volumeName("\\x\\setup.exe", 1), "\\x\\setup.001");
    EXPECT_EQ(volumeName("\\x\\setup.exe", 99), "\\x\\setup.099");
    EXPECT_EQ(volumeName("\\x\\setup.exe", 100), "\\x\\setup.100");
    // Three digits are a minimum width, not a limit: 1000 widens the suffix instead of wrapping or
    // being cut.
    EXPECT_EQ(volumeName("\\x\\setup.exe", 1000), "\\x\\setup.1000");
    // The dot in the folder name must not be taken for the start of an extension; here the suffix
    // is appended because the file name has none to replace.
    EXPECT_EQ(volumeName("\\x.d\\setup", 2), "\\x.d\\setup.002");
}

TEST(Volumes, ThreeVolumesExtractIntoOneFile) {
    VolumeSet set;
    ASSERT_EQ(set.volumes.size(), 3u);
    EXPECT_EQ(set.volumes[1], set.dir.system("setup.001"));
    EXPECT_EQ(set.volumes[2], set.dir.system("setup.002"));
    ArchiveExtractor engine;
    Recorder recorder;
    EXPECT_EQ(extractArchive(engine, set.dir.system("setup.exe"), set.dir.system("out"), {"*.*"},
                             nullptr, &recorder),
              0u);
    EXPECT_EQ(readFile(set.dir.native("out/big.bin")), set.data);
    EXPECT_EQ(readFile(set.dir.native("out/after.txt")), textBytes("after"));
    // Every later volume lies beside the first, so the host is never asked.
    EXPECT_TRUE(recorder.newVolumeNumbers.empty());
    ASSERT_GE(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.events[0], uint32_t(kEventExtractTotalMultiVolume));
    EXPECT_EQ(recorder.eventValues[0], 5000u);
    // The second volume holds the rest of big.bin: not counted again.
    EXPECT_EQ(recorder.eventValues[1], 0u);
    // One per entry, not one per part: big.bin spans several volumes but is finished once.
    EXPECT_EQ(recorder.doneCalls, 2);
}

TEST(Volumes, AMissingVolumeIsAskedForWithItsNumber) {
    VolumeSet set;
    std::filesystem::create_directories(set.dir.native("media"));
    // Like a second medium: the later volumes are looked for where .001 was found.
    std::filesystem::rename(set.dir.native("setup.001"), set.dir.native("media/setup.001"));
    std::filesystem::rename(set.dir.native("setup.002"), set.dir.native("media/setup.002"));
    ArchiveExtractor engine;
    Recorder recorder;
    recorder.newVolumeFolder = set.dir.system("media");
    EXPECT_EQ(extractArchive(engine, set.dir.system("setup.exe"), set.dir.system("out"), {"*.*"},
                             nullptr, &recorder),
              0u);
    ASSERT_EQ(recorder.newVolumeNumbers.size(), 2u);
    // The question counts setup.exe as volume 1, so setup.001 is number 2. It is asked twice in
    // this extraction, both times for that number; setup.002 is never asked for, because it is
    // found in the folder already answered.
    EXPECT_EQ(recorder.newVolumeNumbers[0], 2u);
    EXPECT_EQ(recorder.newVolumeNumbers[1], 2u);
    EXPECT_EQ(recorder.newVolumePaths[0], set.dir.system("setup.001"));
    EXPECT_EQ(readFile(set.dir.native("out/big.bin")), set.data);
}

TEST(Volumes, AVolumeMissingFromTheAnsweredFolderIsAskedForAgain) {
    VolumeSet set;
    std::filesystem::create_directories(set.dir.native("empty"));
    std::filesystem::remove(set.dir.native("setup.001"));
    ArchiveExtractor engine;
    Recorder recorder;
    recorder.newVolumeFolder = set.dir.system("empty");
    // Two answers both name the empty folder, so a third question follows and ends the run as
    // cancelled. That gives the three recorded paths below.
    recorder.newVolumeAnswers = 2;
    EXPECT_EQ(extractArchive(engine, set.dir.system("setup.exe"), set.dir.system("out"), {"*.*"},
                             nullptr, &recorder),
              uint32_t(kErrCancelled));
    EXPECT_EQ(recorder.newVolumePaths.size(), 3u);
    // After an answer the volume is sought in the folder just given, so the repeated question
    // names that place and not the archive's own folder.
    EXPECT_EQ(recorder.newVolumePaths[1], set.dir.system("empty") + "\\setup.001");
    EXPECT_FALSE(exists(set.dir.native("out/big.bin")));
}

TEST(Volumes, WithoutTheQuestionAMissingVolumeIs28149) {
    VolumeSet set;
    // Takes away the last volume, so the first two can still be read before the gap is met. No
    // callbacks are passed, which leaves nobody to ask and turns the gap into an error.
    std::filesystem::remove(set.dir.native("setup.002"));
    ArchiveExtractor engine;
    EXPECT_EQ(extractArchive(engine, set.dir.system("setup.exe"), set.dir.system("out")),
              uint32_t(kErrVolumeMissing));
}

TEST(Volumes, ALaterVolumeOpenedFirstIsRefused) {
    VolumeSet set;
    ArchiveExtractor engine;
    // setup.001 begins in the middle of big.bin, whose start lies in setup.exe, so it cannot serve
    // as the beginning of an archive.
    EXPECT_EQ(engine.open(set.dir.system("setup.001").c_str()), uint32_t(kErrContinuedAtStart));
    engine.close();
}

TEST(Volumes, ListShowsASplitEntryOnceWithAllItsParts) {
    VolumeSet set;
    ArchiveExtractor engine;
    ASSERT_EQ(engine.open(set.dir.system("setup.exe").c_str()), 0u);
    EntryList* masks = engine.newList(kListMasks);
    EntryList* entries = engine.newList(kListEntries);
    engine.addMask(masks, "*.*");
    ArchiveInfo info{};
    engine.list(masks, nullptr, nullptr, entries, &info);
    EXPECT_EQ(engine.lastError(), 0u);
    ASSERT_EQ(entries->count, 2u);
    // The first item is big.bin, as it was added first. Its packed size is the sum over all its
    // parts; the part in the first volume alone would be below 2,100.
    EXPECT_EQ(static_cast<FileEntry*>(entries->first->item)->packedSize, 5000u);
    EXPECT_EQ(info.multiVolume, 1u);
    EXPECT_EQ(info.fileCount, 2u);
    // The listing has moved on to later volumes, yet the reported path must still be that of the
    // volume that was opened.
    EXPECT_STREQ(engine.archivePath(), set.dir.system("setup.exe").c_str());
    engine.freeList(masks);
    engine.freeList(entries);
    engine.close();
}

TEST(Volumes, PartsEndingOnTheCopyBufferBoundary) {
    // Each part of b.bin holds exactly 65,536 bytes: the volume switch must
    // still happen when a read ends exactly at a part's end.
    TempDir dir;
    Bytes data = randomBytes(150000, 5);
    WriterOptions options;
    options.encoder.method = 0;
    // 65,608 bytes leave 72 beside the data. The 150,000 bytes then split into 65,536, 65,536 and
    // 18,928, which gives the three volumes asserted below.
    options.volumeSize = 65536 + 25 + 40 + 7;
    ArchiveWriter writer(options);
    writer.addMemory("b.bin", data);
    std::string error;
    ASSERT_TRUE(writer.write(dir.system("v.exe"), error)) << error;
    ASSERT_EQ(writer.volumes().size(), 3u);
    ArchiveExtractor engine;
    EXPECT_EQ(extractArchive(engine, dir.system("v.exe"), dir.system("out")), 0u);
    EXPECT_EQ(readFile(dir.native("out/b.bin")), data);
    // Shows that the first volume is filled to the last byte. If the space beside the data
    // changed, the part would no longer end on the boundary this test is about.
    EXPECT_EQ(std::filesystem::file_size(dir.native("v.exe")), options.volumeSize);
}

TEST(Volumes, TheFirstVolumeLeavesRoomForAnInstallerStub) {
    // zobrix sfx puts a stub and its payload before the first volume: that
    // volume is smaller, the others keep the full size.
    TempDir dir;
    Bytes data = randomBytes(20000, 7);
    WriterOptions options;
    options.encoder.method = 0;
    options.volumeSize = 6000;
    options.firstVolumeSize = 1000;
    ArchiveWriter writer(options);
    writer.addMemory("b.bin", data);
    std::string error;
    ASSERT_TRUE(writer.write(dir.system("v.exe"), error)) << error;
    ASSERT_GE(writer.volumes().size(), 4u);
    EXPECT_LE(std::filesystem::file_size(dir.native("v.exe")), 1000u);
    // Starts at 1 because the first volume has its own limit, and stops before the last, which
    // holds only the remainder. The name with two fixed zeros works for single-digit numbers,
    // which is enough for 20,000 bytes at 6,000 a volume.
    for (size_t i = 1; i + 1 < writer.volumes().size(); ++i) {
        EXPECT_EQ(std::filesystem::file_size(dir.native("v.00" + std::to_string(i))), 6000u) << i;
    }
    ArchiveExtractor engine;
    EXPECT_EQ(extractArchive(engine, dir.system("v.exe"), dir.system("out")), 0u);
    EXPECT_EQ(readFile(dir.native("out/b.bin")), data);
}

TEST(Volumes, TestPassReportsTheMultiVolumeTestTotal) {
    VolumeSet set;
    ArchiveExtractor engine;
    Recorder recorder;
    HostCallbacks callbacks = recorder.callbacks();
    // Set before the pass, as the total is the first event it reports.
    engine.setCallbacks(&callbacks);
    ASSERT_EQ(engine.open(set.dir.system("setup.exe").c_str()), 0u);
    engine.test();
    EXPECT_EQ(engine.lastError(), 0u);
    engine.close();
    ASSERT_FALSE(recorder.events.empty());
    EXPECT_EQ(recorder.events[0], uint32_t(kEventTestTotalMultiVolume));
}

// Every pass of an opened engine starts from the first volume, whatever the
// pass before it left: each must see the whole archive.
TEST(Volumes, RepeatedPassesOverOneOpenedArchiveEachSeeEveryVolume) {
    VolumeSet set;
    ArchiveExtractor engine;
    Recorder recorder;
    HostCallbacks callbacks = recorder.callbacks();
    engine.setCallbacks(&callbacks);
    ASSERT_EQ(engine.open(set.dir.system("setup.exe").c_str()), 0u);
    EntryList* masks = engine.newList(kListMasks);
    ASSERT_EQ(engine.addMask(masks, "*.*"), 0u);
    auto listed = [&] {
        // A fresh list for each call keeps the counts independent; entries gathered in a shared
        // list could hide a pass that saw too little.
        EntryList* entries = engine.newList(kListEntries);
        engine.list(masks, nullptr, nullptr, entries, nullptr);
        uint32_t count = entries->count;
        engine.freeList(entries);
        return count;
    };
    EXPECT_EQ(listed(), 2u);
    // The listing before this one ended in the last volume, so a pass that did not go back to
    // setup.exe would fall short of two.
    EXPECT_EQ(listed(), 2u);
    engine.test();
    EXPECT_EQ(engine.lastError(), 0u);
    // Two listings have run already, so this also shows that listing reports no finished entries.
    EXPECT_EQ(recorder.doneCalls, 2);
    EXPECT_EQ(listed(), 2u);
    EXPECT_EQ(engine.lastError(), 0u);
    engine.test();
    EXPECT_EQ(engine.lastError(), 0u);
    // The Recorder is never reset: two from each test pass make four, and the listing between them
    // adds none.
    EXPECT_EQ(recorder.doneCalls, 4);
    ExtractOptions options = extractOptions(set.dir.system("out"));
    // Extraction comes last and takes its target from these options; the masks are the ones the
    // listings used.
    engine.setOptions(kOptionsExtract, &options);
    engine.extract(masks, nullptr, nullptr);
    EXPECT_EQ(engine.lastError(), 0u);
    EXPECT_EQ(readFile(set.dir.native("out/big.bin")), set.data);
    EXPECT_STREQ(engine.archivePath(), set.dir.system("setup.exe").c_str());
    engine.freeList(masks);
    engine.close();
}

}  // namespace
}  // namespace zbx::test

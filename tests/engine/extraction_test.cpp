// Extraction and test passes: stored copies, damaged entries, overwrite
// answers, solid archives, options and operation errors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "tests/engine/engine_test_support.h"
#include "writer/archive_writer.h"

namespace zbx::test {
namespace {

// With no entries this is still an archive that opens: a main header directly followed by the end
// block.
Bytes archiveOf(std::initializer_list<Bytes> entries, uint32_t mainFlags = 0) {
    Bytes out = mainHeader(mainFlags);
    for (const Bytes& e : entries) out.insert(out.end(), e.begin(), e.end());
    Bytes end = endBlock();
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

TEST(Extraction, StoredEntriesWithFoldersTimesAndAttributes) {
    TempDir dir;
    WriterOptions options;
    // Method 0 stores the data as it is, so this test does not depend on a decoder.
    options.encoder.method = 0;
    ArchiveWriter writer(options);
    Bytes big = randomBytes(200000, 7);
    writer.addFolderEntry("docs");
    writer.addMemory("docs\\readme.txt", textBytes("hello"), 0x21, 0x348B2A81);
    writer.addMemory("bin\\data.bin", big, 0x20, 0x21000000);
    writer.addMemory("empty.txt", {}, 0x20, 0x3C210000);
    std::string error;
    ASSERT_TRUE(writer.write(dir.system("a.zbx"), error)) << error;

    ArchiveExtractor engine;
    Recorder recorder;
    EXPECT_EQ(
        extractArchive(engine, dir.system("a.zbx"), dir.system("out"), {"*.*"}, nullptr, &recorder),
        0u);
    EXPECT_EQ(readFile(dir.native("out/docs/readme.txt")), textBytes("hello"));
    EXPECT_EQ(readFile(dir.native("out/bin/data.bin")), big);
    EXPECT_TRUE(exists(dir.native("out/empty.txt")));
    // readFile also returns nothing for a missing file, so this check proves something only
    // together with the one before it.
    EXPECT_TRUE(readFile(dir.native("out/empty.txt")).empty());
    struct stat st;
    ASSERT_EQ(stat(dir.native("out/docs/readme.txt").c_str(), &st), 0);
    // Attribute 0x21 includes the DOS read-only bit 0x01, which has to come out as a file without
    // write permission for anyone.
    EXPECT_EQ(st.st_mode & 0222, 0u) << "read-only attribute";
    uint64_t expected = 0;
    // The packed time 0x348B2A81 is split into its date half 0x348B and its time half 0x2A81.
    platformDosTimeToFileTime(0x348B, 0x2A81, &expected);
    // A file time counts units of 100 ns, ten million to the second, from the Windows epoch;
    // 11644473600 is the number of seconds from there to the Unix epoch.
    EXPECT_EQ(uint64_t(st.st_mtime), expected / 10000000ull - 11644473600ull);
    ASSERT_EQ(stat(dir.native("out/empty.txt").c_str(), &st), 0);
    platformDosTimeToFileTime(0x3C21, 0, &expected);
    EXPECT_EQ(uint64_t(st.st_mtime), expected / 10000000ull - 11644473600ull);
    // One call for the folder entry and one for each of the three files.
    EXPECT_EQ(recorder.entryCalls, 4);
    ASSERT_FALSE(recorder.events.empty());
    EXPECT_EQ(recorder.events[0], uint32_t(kEventExtractTotal));
    // The first event announces the bytes to come: 5 for the text, 200000 for the binary and 0 for
    // the empty file.
    EXPECT_EQ(recorder.eventValues[0], 200005u);
}

// One damaged header and the error it must lead to. The crc value takes effect when crcOfData is
// false; otherwise fileEntry computes the CRC from the data.
struct DamageCase {
    const char* what;
    const char* name;
    uint32_t version, method, crc;
    bool crcOfData;
    EngineError error;
};

class Damaged : public ::testing::TestWithParam<DamageCase> {};

// An intact after.txt follows the damaged entry and acts as the marker: if it is missing the pass
// stopped at the damage, if it is there the pass went on.
TEST_P(Damaged, EntriesFailAndTheirFilesAreDeleted) {
    const DamageCase& c = GetParam();
    FileHeaderFields fields;
    fields.name = c.name;
    fields.version = c.version;
    fields.method = c.method;
    fields.crc = c.crc;
    fields.crcOfData = c.crcOfData;
    TempDir dir;
    writeFile(dir.native("a.zbx"), archiveOf({fileEntry(fields, textBytes("data")),
                                              fileEntry({.name = "after.txt"}, textBytes("z"))}));
    ArchiveExtractor engine;
    EXPECT_EQ(extractArchive(engine, dir.system("a.zbx"), dir.system("out")), c.error) << c.what;
    EXPECT_FALSE(exists(dir.native(std::string("out/") + c.name))) << c.what;
    EXPECT_FALSE(exists(dir.native("out/after.txt"))) << "the pass stops";

    // With keepBrokenFiles the file stays and the pass goes on.
    ExtractOptions keep = extractOptions(dir.system("kept"));
    keep.keepBrokenFiles = 1;
    // The target argument stays empty because the options already name the folder. The result is 0
    // although the entry is as damaged as before, so a caller that keeps broken files cannot learn
    // of the damage from this return value.
    EXPECT_EQ(extractArchive(engine, dir.system("a.zbx"), "", {"*.*"}, &keep), 0u) << c.what;
    EXPECT_TRUE(exists(dir.native("kept/after.txt"))) << c.what;
}

// The two rows with method 9 belong together. Nothing is decoded, so the CRC register keeps its
// starting value 0xFFFFFFFF. Against the CRC of "data" this is a mismatch, and the CRC error hides
// the unknown method. When the header itself holds 0xFFFFFFFF the comparison succeeds and the
// unknown method shows through. The version row carries a correct CRC, so its error cannot come
// from the data.
INSTANTIATE_TEST_SUITE_P(
    Table, Damaged,
    ::testing::Values(DamageCase{"CRC field wrong", "bad.txt", 20, 0, 0x12345678, false, kErrCrc},
                      DamageCase{"version 11", "old.txt", 11, 0, 0, true, kErrVersion},
                      DamageCase{"method 9: the CRC verdict replaces 28048", "m9.txt", 20, 9, 0,
                                 true, kErrCrc},
                      DamageCase{"method 9 with the untouched register as CRC", "m9.txt", 20, 9,
                                 0xFFFFFFFF, false, kErrUnknownMethod}));

TEST(Extraction, TruncatedStoredDataEndsWithACrcError) {
    TempDir dir;
    Bytes entry = fileEntry({.name = "cut.bin"}, randomBytes(100000, 3));
    // The header was built before the cut and still promises 100000 bytes, while 70000 are left.
    entry.resize(entry.size() - 30000);
    // Joined by hand without an end block, so that the file really ends inside the data; archiveOf
    // would put more bytes behind the cut.
    Bytes file = join({mainHeader(), entry});
    writeFile(dir.native("a.zbx"), file);
    ArchiveExtractor engine;
    EXPECT_EQ(extractArchive(engine, dir.system("a.zbx"), dir.system("out")), uint32_t(kErrCrc));
    EXPECT_FALSE(exists(dir.native("out/cut.bin")));
}

// Calls the engine directly, since extractArchive would extract and not test. The intact entry
// comes first, so the pass has to get through it before it meets the stored CRC of 1.
TEST(Extraction, TestPassWritesNothingAndStillFindsDamage) {
    TempDir dir;
    writeFile(dir.native("a.zbx"),
              archiveOf({fileEntry({.name = "sub\\ok.txt"}, textBytes("fine")),
                         fileEntry({.name = "sub\\bad.txt", .crc = 1, .crcOfData = false},
                                   textBytes("data"))}));
    ArchiveExtractor engine;
    Recorder recorder;
    HostCallbacks callbacks = recorder.callbacks();
    engine.setCallbacks(&callbacks);
    ASSERT_EQ(engine.open(dir.system("a.zbx").c_str()), 0u);
    ExtractOptions o = extractOptions(dir.system("out"));
    engine.setOptions(kOptionsExtract, &o);
    engine.test();
    EXPECT_EQ(engine.lastError(), uint32_t(kErrCrc));
    engine.close();
    // Looks for the target folder itself, so even an empty folder left by the test pass would fail
    // here.
    EXPECT_FALSE(exists(dir.native("out")));
    EXPECT_EQ(recorder.events.at(0), uint32_t(kEventTestTotal));
}

class SolidMask : public ::testing::TestWithParam<uint32_t> {};

// In a solid archive an entry may refer back to the data of those before it, so the first two have
// to be decoded even though the mask leaves them out. Correct contents of three.txt show that this
// history was kept.
TEST_P(SolidMask, OnlyTheThirdEntryIsWrittenButAllAreDecoded) {
    TempDir dir;
    WriterOptions options;
    options.encoder.method = GetParam();
    // Solid is set both for the encoder and for the archive as a whole.
    options.encoder.solid = true;
    options.solid = true;
    ArchiveWriter writer(options);
    std::string text;
    // The long text is the same in all three entries and just the ending differs, which gives the
    // encoder matches that reach into earlier entries.
    for (int i = 0; i < 500; ++i)
        text += "shared words between the entries " + std::to_string(i % 17);
    writer.addMemory("one.txt", textBytes(text + "1"));
    writer.addMemory("two.txt", textBytes(text + "22"));
    writer.addMemory("three.txt", textBytes(text + "333"));
    std::string error;
    ASSERT_TRUE(writer.write(dir.system("s.zbx"), error)) << error;
    ArchiveExtractor engine;
    Recorder recorder;
    EXPECT_EQ(extractArchive(engine, dir.system("s.zbx"), dir.system("out"), {"three.txt"}, nullptr,
                             &recorder),
              0u);
    // The entry callback also runs for the two entries that are not selected.
    EXPECT_EQ(recorder.entryCalls, 3);
    EXPECT_FALSE(exists(dir.native("out/one.txt")));
    EXPECT_FALSE(exists(dir.native("out/two.txt")));
    EXPECT_EQ(readFile(dir.native("out/three.txt")), textBytes(text + "333"));
}

INSTANTIATE_TEST_SUITE_P(Methods, SolidMask, ::testing::Values(0u, 4u, 6u, 7u));

// An answer of the host, the error of the pass and what the file holds at the end.
struct OverwriteCase {
    int answer;
    EngineError error;
    const char* content;  // of the existing file afterwards
};

class Overwrite : public ::testing::TestWithParam<OverwriteCase> {};

// The file in the target folder exists before the pass, so the engine has to ask exactly once for
// the single entry.
TEST_P(Overwrite, AnswersOfTheQuestion) {
    const OverwriteCase& c = GetParam();
    TempDir dir;
    writeFile(dir.native("a.zbx"), archiveOf({fileEntry({.name = "f.txt"}, textBytes("new"))}));
    writeFile(dir.native("out/f.txt"), textBytes("old"));
    ArchiveExtractor engine;
    Recorder recorder;
    recorder.overwriteAnswer = c.answer;
    EXPECT_EQ(
        extractArchive(engine, dir.system("a.zbx"), dir.system("out"), {"*.*"}, nullptr, &recorder),
        c.error);
    EXPECT_EQ(recorder.overwriteCalls, 1);
    EXPECT_EQ(readFile(dir.native("out/f.txt")), textBytes(c.content));
}

// Answers 0 and 3 replace the file, and with a single entry they look alike. Answer 1 keeps the
// old file and is no error, while 2 keeps it and cancels the pass. The 7 stands for a value
// outside the known range and must act like 1, so that an odd answer does not destroy a file.
INSTANTIATE_TEST_SUITE_P(Answers, Overwrite,
                         ::testing::Values(OverwriteCase{0, 0, "new"}, OverwriteCase{1, 0, "old"},
                                           OverwriteCase{2, kErrCancelled, "old"},
                                           OverwriteCase{3, 0, "new"}, OverwriteCase{7, 0, "old"}));

TEST(Overwrite, ModeOneReplacesWithoutAsking) {
    TempDir dir;
    writeFile(dir.native("a.zbx"), archiveOf({fileEntry({.name = "f.txt"}, textBytes("new"))}));
    writeFile(dir.native("out/f.txt"), textBytes("old"));
    // The old file is made read-only, which must not stop the replacement.
    chmod(dir.native("out/f.txt").c_str(), 0444);
    ArchiveExtractor engine;
    Recorder recorder;
    // Answer 2 would cancel the pass, so a question asked by mistake shows up in the error as well
    // as in the count.
    recorder.overwriteAnswer = 2;
    ExtractOptions o = extractOptions(dir.system("out"));
    o.overwriteMode = 1;
    EXPECT_EQ(extractArchive(engine, dir.system("a.zbx"), "", {"*.*"}, &o, &recorder), 0u);
    EXPECT_EQ(recorder.overwriteCalls, 0);
    EXPECT_EQ(readFile(dir.native("out/f.txt")), textBytes("new"));
}

// A test pass writes nothing, so it has no business with the host's
// overwrite choice: an extract after it still replaces without asking.
TEST(Overwrite, ATestPassLeavesTheModeAlone) {
    TempDir dir;
    writeFile(dir.native("a.zbx"), archiveOf({fileEntry({.name = "f.txt"}, textBytes("new"))}));
    writeFile(dir.native("out/f.txt"), textBytes("old"));
    ArchiveExtractor engine;
    Recorder recorder;
    // As a cancelling answer, it would make the later extract fail if the engine had gone back to
    // asking.
    recorder.overwriteAnswer = 2;
    HostCallbacks callbacks = recorder.callbacks();
    engine.setCallbacks(&callbacks);
    ASSERT_EQ(engine.open(dir.system("a.zbx").c_str()), 0u);
    ExtractOptions o = extractOptions(dir.system("out"));
    o.overwriteMode = 1;
    engine.setOptions(kOptionsExtract, &o);
    engine.test();
    EXPECT_EQ(engine.lastError(), 0u);
    // Read between the two passes, so a changed mode is caught here and not just through its
    // effect on the extract.
    EXPECT_EQ(engine.extractOptions().overwriteMode, 1u);
    EntryList* masks = engine.newList(kListMasks);
    ASSERT_EQ(engine.addMask(masks, "*.*"), 0u);
    engine.extract(masks, nullptr, nullptr);
    EXPECT_EQ(engine.lastError(), 0u);
    EXPECT_EQ(recorder.overwriteCalls, 0);
    EXPECT_EQ(readFile(dir.native("out/f.txt")), textBytes("new"));
    engine.freeList(masks);
    engine.close();
}

// The values on both sides of 1 show that the engine compares with 1 and does not merely test for
// nonzero. The pass ends at the first progress call, and the file it had begun must be gone.
TEST(Progress, AnAnswerOtherThanOneCancels) {
    for (int answer : {0, 2}) {
        TempDir dir;
        writeFile(dir.native("a.zbx"),
                  archiveOf({fileEntry({.name = "f.bin"}, randomBytes(70000, 1))}));
        ArchiveExtractor engine;
        Recorder recorder;
        recorder.progressAnswer = answer;
        EXPECT_EQ(extractArchive(engine, dir.system("a.zbx"), dir.system("out"), {"*.*"}, nullptr,
                                 &recorder),
                  uint32_t(kErrCancelled));
        EXPECT_EQ(recorder.progressCalls, 1);
        EXPECT_FALSE(exists(dir.native("out/f.bin")));
    }
}

TEST(Operations, ErrorsOfOpenOptionsAndTheBaseClass) {
    TempDir dir;
    // One engine serves all the open attempts below, so each part has to close it before the next
    // begins.
    ArchiveExtractor engine;
    // A path with no file: open succeeds, the pass fails.
    EXPECT_EQ(engine.open(dir.system("missing.zbx").c_str()), 0u);
    ExtractOptions o = extractOptions(dir.system("out"));
    engine.setOptions(kOptionsExtract, &o);
    EntryList* masks = engine.newList(kListMasks);
    engine.addMask(masks, "*.*");
    engine.extract(masks, nullptr, nullptr);
    EXPECT_EQ(engine.lastError(), uint32_t(kErrOpenFailed));
    engine.freeList(masks);
    engine.close();
    // Closing clears the error of the failed pass; a caller who wants it has to read it first.
    EXPECT_EQ(engine.lastError(), 0u);

    // No main header in the file.
    writeFile(dir.native("plain.bin"), randomBytes(300000, 9));
    // Unlike a missing file, a file without a main header is already refused by open.
    EXPECT_EQ(engine.open(dir.system("plain.bin").c_str()), uint32_t(kErrNoArchive));
    engine.close();

    // A wrong record size stores nothing.
    writeFile(dir.native("a.zbx"), archiveOf({}));
    ASSERT_EQ(engine.open(dir.system("a.zbx").c_str()), 0u);
    // Just the size is changed, the rest of the record being the one used above, so the refusal
    // can have no other cause.
    o.size = 1431;
    engine.setOptions(kOptionsExtract, &o);
    EXPECT_EQ(engine.lastError(), uint32_t(kErrInvalidArgument));
    // Zero shows that the refused record was not stored, and also that the options set before the
    // earlier close are gone.
    EXPECT_EQ(engine.extractOptions().size, 0u);
    engine.close();

    // The base class has no listing of its own and answers with an error, even when every argument
    // is null.
    ArchiveEngine base;
    base.list(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(base.lastError(), uint32_t(kErrNotAvailable));
}

TEST(Operations, SummaryOfAnEmptyArchive) {
    TempDir dir;
    writeFile(dir.native("a.zbx"), archiveOf({}));
    ArchiveExtractor engine;
    ASSERT_EQ(engine.open(dir.system("a.zbx").c_str()), 0u);
    EntryList* masks = engine.newList(kListMasks);
    EntryList* entries = engine.newList(kListEntries);
    engine.addMask(masks, "*.*");
    ArchiveInfo info;
    // Filled with a pattern other than zero, so that the zeros expected below must have been
    // written by list() and cannot be left over.
    std::memset(&info, 0xAB, sizeof info);
    engine.list(masks, nullptr, nullptr, entries, &info);
    EXPECT_EQ(engine.lastError(), 0u);
    EXPECT_EQ(info.versionMajor, 1u);
    EXPECT_EQ(info.versionMinor, 1u);
    EXPECT_EQ(info.creatorByte, 3u);
    EXPECT_EQ(info.fileCount, 0u);
    // With no files there are no sizes to compare, and the ratio is expected to be 0.
    EXPECT_EQ(info.ratio, 0u);
    EXPECT_EQ(info.packedSize, 0u);
    engine.freeList(masks);
    engine.freeList(entries);
    engine.close();
}

// Each row holds the method and dictionary code that go in, then the method and the dictionary
// size in KiB that come out. Method 5 is replaced according to the code: code 8 gives method 7
// with 1024 KiB, code 1 gives method 4 with 32 KiB. Method 3 stays as it is, and its code 13
// becomes 8192 KiB.
TEST(Operations, CompressionOptionsAreNormalised) {
    TempDir dir;
    writeFile(dir.native("a.zbx"), archiveOf({}));
    struct {
        uint32_t method, code, methodAfter, kib;
    } cases[] = {{5, 8, 7, 1024}, {5, 1, 4, 32}, {3, 13, 3, 8192}};
    for (const auto& c : cases) {
        // A new engine for each row, so no normalised values carry over from the row before.
        ArchiveExtractor engine;
        ASSERT_EQ(engine.open(dir.system("a.zbx").c_str()), 0u);
        CompressionOptions o;
        std::memset(&o, 0, sizeof o);
        o.size = kCompressionOptionsSize;
        o.format = 1;
        o.method = c.method;
        o.dictionaryCode = c.code;
        engine.setOptions(kOptionsCompression, &o);
        EXPECT_EQ(engine.lastError(), 0u);
        EXPECT_EQ(engine.compressionOptions().method, c.methodAfter);
        EXPECT_EQ(engine.compressionOptions().dictionaryKiB, c.kib);
        engine.close();
    }
}

// The entry bears the archive's own file name and the target is the archive's folder, so both
// paths name the same file. The engine must refuse before it opens the target for writing, since
// that would destroy the data it is reading; comparing the whole file shows that no byte changed.
TEST(Extraction, TargetThatIsTheArchiveItselfIsRefused) {
    TempDir dir;
    Bytes archive = archiveOf({fileEntry({.name = "a.zbx"}, textBytes("x"))});
    writeFile(dir.native("a.zbx"), archive);
    ArchiveExtractor engine;
    EXPECT_EQ(extractArchive(engine, dir.system("a.zbx"), dir.system("")),
              uint32_t(kErrTargetIsArchive));
    EXPECT_EQ(readFile(dir.native("a.zbx")), archive);
}

// Neighbouring entries with the same name count as parts of one file, and their packed sizes are
// added up.
TEST(Extraction, ListMergesSplitPartsAndSkipsUnselectedOnes) {
    TempDir dir;
    writeFile(dir.native("a.zbx"), archiveOf({fileEntry({.name = "a.txt"}, textBytes("aaaa")),
                                              fileEntry({.name = "b.txt"}, textBytes("bb")),
                                              fileEntry({.name = "b.txt"}, textBytes("bbb"))}));
    ArchiveExtractor engine;
    ASSERT_EQ(engine.open(dir.system("a.zbx").c_str()), 0u);
    EntryList* masks = engine.newList(kListMasks);
    EntryList* entries = engine.newList(kListEntries);
    engine.addMask(masks, "a.txt");
    engine.list(masks, nullptr, nullptr, entries, nullptr);
    ASSERT_EQ(entries->count, 1u);
    // The two b.txt parts follow the selected entry directly; if they were merged by mistake, the
    // size would be 4 + 2 + 3 = 9.
    EXPECT_EQ(static_cast<FileEntry*>(entries->first->item)->packedSize, 4u)
        << "parts of an unselected entry are not added to another one";
    engine.freeList(masks);
    engine.freeList(entries);
    // New lists, so that the second count starts from zero and the old mask no longer applies.
    masks = engine.newList(kListMasks);
    entries = engine.newList(kListEntries);
    engine.addMask(masks, "*.*");
    engine.list(masks, nullptr, nullptr, entries, nullptr);
    ASSERT_EQ(entries->count, 2u);
    // The parts of 2 and 3 bytes appear as one entry of 5, which is why three headers give a count
    // of 2.
    EXPECT_EQ(static_cast<FileEntry*>(entries->last->item)->packedSize, 5u);
    engine.freeList(masks);
    engine.freeList(entries);
    engine.close();
}

}  // namespace
}  // namespace zbx::test

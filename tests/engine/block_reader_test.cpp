// The block reader on hand-built archives: the archive start, every block
// type, names, sizes, sub-blocks, comments, damaged and truncated headers.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/engine/engine_test_support.h"
#include "writer/archive_writer.h"

namespace zbx::test {
namespace {

// Opens `bytes` as an archive and reads every block with readBlock.
struct Reader {
    // Declared before engine, so it is destroyed after it: the folder still exists while the
    // engine lets go of the archive.
    TempDir dir;
    ArchiveExtractor engine;
    std::string path;
    // The constructor points entry.name at this buffer, so a Reader has to stay where it was
    // built; a copy would still refer to the old object's buffer.
    char name[kPathSize] = {};
    FileEntry entry{};
    EngineError openError = 0;

    // Only a successful open gives the engine a file handle and a position. After a failed one,
    // openError holds the reason and next() has nothing to read from, so tests that expect a
    // failure stop at openError.
    explicit Reader(const Bytes& bytes, const HostCallbacks* callbacks = nullptr) {
        writeFile(dir.native("a.zbx"), bytes);
        path = dir.system("a.zbx");
        // The callbacks go in before open, since open already reads headers and may need the host.
        if (callbacks) engine.setCallbacks(callbacks);
        openError = engine.open(path.c_str());
        entry.name = name;
        if (!openError) {
            // readBlock reads through the handle and position held by the engine, so both are set
            // here, before the first next().
            engine.setArchiveFile(fileOpen(path.c_str(), "rb"));
            engine.setNextBlockPosition(engine.firstEntryPosition());
        }
    }
    // The handle was opened by the constructor and is closed here. The engine's copy is set to
    // kInvalidFile before close() runs, so that close() does not meet a handle that is already
    // closed.
    ~Reader() {
        if (engine.archiveFile() != kInvalidFile) fileClose(engine.archiveFile());
        engine.setArchiveFile(kInvalidFile);
        // The comment text is heap memory that the reader of the entry owns and releases with
        // free; the name is not, it lives in the buffer above.
        std::free(entry.comment);
        entry.comment = nullptr;
        engine.close();
    }
    // Gives 1 when a block was read and 0 when reading stops. A 0 alone does not tell a proper end
    // from damage: lastError() is 0 in the first case and holds the error in the second.
    int next() { return engine.readBlock(&entry); }
};

// The fixed part of a file header, up to the name. The test appends the 11 name bytes, and 35 + 11
// gives the 46 that the header states as its own length.
const uint8_t kExampleHeader[35] = {0x59, 0x56, 0x44, 0x00, 0x08, 0x2E, 0x00, 0x00, 0x00,
                                    0x00, 0x14, 0x14, 0x06, 0x18, 0xAE, 0x42, 0x42, 0x20,
                                    0x00, 0x00, 0x00, 0x81, 0x2A, 0x8B, 0x34, 0x04, 0x08,
                                    0x00, 0x00, 0x43, 0x18, 0x00, 0x00, 0x0B, 0x00};

TEST(BlockReader, TheFortySixByteExampleReadsAsStated) {
    Bytes header(kExampleHeader, kExampleHeader + 35);
    Bytes name = textBytes("History.txt");
    header.insert(header.end(), name.begin(), name.end());
    ASSERT_EQ(header.size(), 46u);
    // The filler is never unpacked, only its size counts: it equals the packed size in the header,
    // because the next block is looked for exactly that many bytes on.
    Bytes packed(2052, 0x5A);
    Reader r(join({mainHeader(), header, packed, endBlock()}));
    ASSERT_EQ(r.openError, 0u);
    ASSERT_EQ(r.next(), 1);
    const FileEntry& e = r.entry;
    EXPECT_EQ(e.type, uint32_t('D'));
    EXPECT_EQ(e.headerCrc, 0x5659u);
    EXPECT_EQ(e.headerFlags, 0x0800u);
    EXPECT_EQ(e.headerLength, 46u);
    EXPECT_EQ(e.hasFilterHeader, 0u);
    EXPECT_EQ(e.creatorByte, 20u);
    EXPECT_EQ(e.version, 20u);
    EXPECT_EQ(e.method, 6u);
    EXPECT_EQ(e.crc, 0x4242AE18u);
    EXPECT_EQ(e.attributes, 0x20u);
    EXPECT_EQ(e.time, 0x348B2A81u);
    EXPECT_EQ(e.packedSize, 2052u);
    EXPECT_EQ(e.unpackedSize, 6211u);
    EXPECT_EQ(e.nameLength, 11u);
    EXPECT_STREQ(e.name, "History.txt");
    EXPECT_EQ(e.valid, 1u);
    EXPECT_EQ(r.engine.windowKiB(), 8192u);  // selector 8
    // The data is passed over: the next block is the end block.
    EXPECT_EQ(r.next(), 0);
    // This shows that the 0 above came from the end block and not from a header that failed to
    // read.
    EXPECT_EQ(r.engine.lastError(), 0u);
}

// Pins the seven bytes of the end block, the length that the loop of the next test relies on.
TEST(BlockReader, EndBlockOfAWrittenArchiveHasTheStatedBytes) {
    EXPECT_EQ(endBlock(), (Bytes{0x3E, 0x2B, 0x53, 0x00, 0x00, 0x07, 0x00}));
    EXPECT_EQ(endBlockBytes(), endBlock());
}

// Makes 14 archives, two flipped bits for each of the seven bytes. The entry in front still reads,
// and then the altered end block must give kErrDamaged instead of a quiet end.
TEST(BlockReader, AnyChangedByteOfTheEndBlockIsDamage) {
    // The size matters: flipping 0x40 in the last byte turns the length 0x0007 into 0x4007, which
    // is 16391 bytes. With 17000 bytes behind it such a block can be read in full, so the result
    // is damage and not a header that breaks off at the file end.
    Bytes trailer(17000, 0);  // something follows, as in a file with more after it
    for (int at = 0; at < 7; ++at) {
        for (uint8_t bit : {uint8_t(0x01), uint8_t(0x40)}) {
            Bytes end = endBlock();
            end[at] ^= bit;
            Reader r(join({mainHeader(), fileEntry({.name = "a"}, textBytes("x")), end, trailer}));
            ASSERT_EQ(r.openError, 0u);
            ASSERT_EQ(r.next(), 1);
            EXPECT_EQ(r.next(), 0);
            EXPECT_EQ(r.engine.lastError(), uint32_t(kErrDamaged))
                << "byte " << at << " bit " << int(bit);
        }
    }
}

struct StartCase {
    const char* what;
    size_t fileSize;
    size_t signatureAt;  // offset of "-zbr-"
    bool found;
};

// Only the TEST_P below uses this class. The plain TESTs of the same name form a suite of their
// own, since the parameterized one is registered with the prefix Cases/.
class ArchiveStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(ArchiveStart, ScansTheFirst256KiB) {
    const StartCase& c = GetParam();
    Bytes file(c.fileSize, 0x11);
    Bytes main = join({mainHeader(), endBlock()});
    // The signature stands behind the seven bytes that begin each block, so the main header starts
    // seven bytes earlier. signatureAt must be at least 7, or this unsigned subtraction wraps
    // around.
    size_t at = c.signatureAt - 7;
    // Bytes that would fall behind the file end are dropped, so the file keeps the size the case
    // asks for.
    for (size_t i = 0; i < main.size() && at + i < file.size(); ++i) file[at + i] = main[i];
    TempDir dir;
    writeFile(dir.native("f"), file);
    ArchiveExtractor engine;
    EngineError e = engine.open(dir.system("f").c_str());
    engine.close();
    EXPECT_EQ(e, c.found ? 0u : uint32_t(kErrNoArchive)) << c.what;
}

// The window W is 262144 bytes. With the signature at 262126 the 25-byte main header starts at
// 262119 and its last byte is 262143, the last one in the window. One position later it would need
// byte 262144.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveStart,
    ::testing::Values(StartCase{"at the start", 1000, 7, true},
                      StartCase{"last examined position, header ends at byte 262143", 300000,
                                262126, true},
                      StartCase{"signature past W - 18", 300000, 262127, false},
                      StartCase{"small file", 200, 100, true}));

// Two limits apply together. A header with 6 extra bytes is 18 long and at 262127 would still end
// inside the window, yet it is not found, because no signature after W - 18 is examined. With 30
// extra bytes the header is 42 long: at 262126 it runs to byte 262160 and is refused, at 262100 it
// ends at 262134 and is found.
TEST(ArchiveStart, HeaderSizeDecidesNearTheWindowEnd) {
    struct {
        size_t extra;  // bytes after "-zbr-"
        size_t signatureAt;
        bool found;
    } cases[] = {{6, 262126, true}, {6, 262127, false}, {30, 262126, false}, {30, 262100, true}};
    for (const auto& c : cases) {
        Bytes body = textBytes("-zbr-");
        body.insert(body.end(), c.extra, 0);
        Bytes main = join({block('R', 0, body), endBlock()});
        size_t signatureAt = c.signatureAt;
        {
            // The file goes on well past the window, so a refusal comes from the scan limit and
            // not from the end of the file.
            Bytes file(300000, 0x22);
            std::copy(main.begin(), main.end(), file.begin() + long(signatureAt - 7));
            TempDir dir;
            writeFile(dir.native("f"), file);
            ArchiveExtractor engine;
            EngineError e = engine.open(dir.system("f").c_str());
            engine.close();
            EXPECT_EQ(e, c.found ? 0u : uint32_t(kErrNoArchive)) << signatureAt << " +" << c.extra;
        }
    }
}

// A signature alone does not make an archive start. The first one has just five bytes in front of
// it, too few for the start of a block, and the second follows bytes that form no main header; the
// scan has to go on after both.
TEST(ArchiveStart, SignatureBeforeOffsetSevenAndFalseCandidatesAreSkipped) {
    Bytes file = textBytes("abcde-zbr-xyz");               // the signature at offset 5: never taken
    Bytes bogus = textBytes("QQQQQQQ-zbr-QQQQQQQQQQQQQ");  // preceded by no valid header
    Bytes archive = join({mainHeader(), fileEntry({.name = "x.txt"}, textBytes("x")), endBlock()});
    file.insert(file.end(), bogus.begin(), bogus.end());
    size_t start = file.size();
    file.insert(file.end(), archive.begin(), archive.end());
    Reader r(file);
    ASSERT_EQ(r.openError, 0u);
    // The main header is 25 bytes long and the first entry follows it directly, counted from the
    // start of the file and not of the archive.
    EXPECT_EQ(r.engine.firstEntryPosition(), start + 25);
    ASSERT_EQ(r.next(), 1);
    EXPECT_STREQ(r.entry.name, "x.txt");
}

TEST(BlockReader, LargeSizesReadTheNameLengthAt41) {
    FileHeaderFields f;
    f.name = "big.bin";
    f.flags = 0x80;
    // Both halves of each size differ from zero and from each other, so a reader that dropped or
    // swapped the upper 32 bits would give another number.
    f.packedSize = 0x100000003ull;
    f.unpackedSize = 0x500000007ull;
    Bytes header = fileEntry(f, {});
    // The upper halves of the two sizes add 8 bytes to the 35 fixed ones, which moves the name
    // from offset 35 to 43.
    EXPECT_EQ(header.size(), 43u + 7u);
    Reader r(join({mainHeader(), header, endBlock()}));
    ASSERT_EQ(r.next(), 1);
    EXPECT_EQ(r.entry.packedSize, 0x100000003ull);
    EXPECT_EQ(r.entry.unpackedSize, 0x500000007ull);
    EXPECT_STREQ(r.entry.name, "big.bin");
}

// The header in the file keeps all 300 bytes; only the name handed out is shortened, and
// nameLength reports the shortened length.
TEST(BlockReader, NamesAreCutTo270Bytes) {
    std::string longName(300, 'n');
    Reader r(join({mainHeader(), fileEntry({.name = longName}, {}), endBlock()}));
    ASSERT_EQ(r.next(), 1);
    EXPECT_EQ(std::strlen(r.entry.name), 270u);
    EXPECT_EQ(r.entry.nameLength, 270u);
}

// Flag 0x8000 on the file header announces a sub-block, and the same flag on a sub-block announces
// another one. The second has no flag and ends the chain. Sizes are 40 for the header, 35 and 20
// for the sub-blocks, so headerLength becomes 95.
TEST(BlockReader, InfoSubBlocksCountInTheHeaderLength) {
    Bytes times(24, 0);
    for (int i = 0; i < 8; ++i) times[i] = uint8_t(i + 1);
    Bytes phzb = textBytes("PHZB");
    phzb.insert(phzb.end(), times.begin(), times.end());
    Bytes first = block('I', 0x8000, phzb);
    Bytes second = block('I', 0, textBytes("DSZBsomething"));
    Bytes data = textBytes("payload");
    Bytes header = fileEntry({.name = "t.txt", .flags = 0x8000}, {});
    Reader r(join({mainHeader(), header, first, second, data, endBlock()}));
    ASSERT_EQ(r.next(), 1);
    EXPECT_EQ(r.entry.headerLength, header.size() + first.size() + second.size());
    EXPECT_EQ(r.entry.hasTimeRecord, 1u);
    // The offset names the start of the sub-block itself, with its seven leading bytes, and not
    // the start of its text.
    EXPECT_EQ(r.entry.dszbOffset, r.entry.headerOffset + header.size() + first.size());
    EXPECT_EQ(r.entry.lazbOffset, kNoOffset);
}

// Thirteen bytes are the fixed part of a comment block. With nothing behind them the comment stays
// null instead of becoming an empty string, but the block still counts in the header length.
TEST(BlockReader, CommentBlockOfThirteenBytesHoldsNoText) {
    Bytes header = fileEntry({.name = "c.txt", .flags = 0x20}, {});
    Reader r(join({mainHeader(), header, commentBlock({}), endBlock()}));
    ASSERT_EQ(r.next(), 1);
    EXPECT_EQ(r.entry.comment, nullptr);
    EXPECT_EQ(r.engine.lastError(), 0u);
    EXPECT_EQ(r.entry.headerLength, header.size() + 13);
}

struct CommentCase {
    const char* what;
    Bytes stored;
    uint32_t flags;
    const char* ansi;
};

class Comments : public ::testing::TestWithParam<CommentCase> {};

// Stores the same comment behind the main header and behind an entry, so both places where
// comments are read go through the conversion. Flag 0x20 on the header in front announces each of
// them.
TEST_P(Comments, AreConvertedToAnsi) {
    const CommentCase& c = GetParam();
    Reader r(join({mainHeader(0x20), commentBlock(c.stored, c.flags),
                   fileEntry({.name = "a", .flags = 0x20}, {}), commentBlock(c.stored, c.flags),
                   endBlock()}));
    ASSERT_EQ(r.openError, 0u);
    ASSERT_NE(r.engine.mainComment(), nullptr);
    EXPECT_STREQ(r.engine.mainComment(), c.ansi) << c.what;
    ASSERT_EQ(r.next(), 1);
    ASSERT_NE(r.entry.comment, nullptr);
    EXPECT_STREQ(r.entry.comment, c.ansi) << c.what;
}

// The flags of the comment block choose the encoding. Without a flag the bytes are taken as they
// are; with 0x40 the byte 0x82 of code page 850 becomes 0xE9; with 0x4000 the pair 0xAC 0x20 is
// U+20AC, the euro sign, which is 0x80 in ANSI.
INSTANTIATE_TEST_SUITE_P(
    Encodings, Comments,
    ::testing::Values(CommentCase{"ansi", {'c', 'a', 'f', 0xE9}, 0, "caf\xE9"},
                      CommentCase{"oem 850", {'c', 'a', 'f', 0x82}, 0x40, "caf\xE9"},
                      CommentCase{"utf-16",
                                  {'c', 0, 'a', 0, 'f', 0, 0xE9, 0, 0xAC, 0x20},
                                  0x4000,
                                  "caf\xE9\x80"}));

TEST(Comments, WrittenInEachEncodingReadBack) {
    for (CommentEncoding encoding :
         {CommentEncoding::kAnsi, CommentEncoding::kOem, CommentEncoding::kUtf16}) {
        TempDir dir;
        WriterOptions options;
        options.encoder.method = 0;
        // The literal is split before the last letter because a hex escape takes all hex digits
        // that follow: in one piece, the e would become part of \x9F.
        options.comment = {
            "Gr\xC3\xBC\xC3\x9F"
            "e",
            encoding};  // "Grüße" in UTF-8
        ArchiveWriter writer(options);
        writer.addMemory("x.txt", textBytes("x"));
        writer.setEntryComment({"entry \xC3\xA9", encoding});
        std::string error;
        ASSERT_TRUE(writer.write(dir.system("c.zbx"), error)) << error;
        Reader r(readFile(dir.native("c.zbx")));
        ASSERT_EQ(r.openError, 0u);
        EXPECT_STREQ(r.engine.mainComment(),
                     "Gr\xFC\xDF"
                     "e");
        ASSERT_EQ(r.next(), 1);
        EXPECT_STREQ(r.entry.comment, "entry \xE9");
    }
}

// The long comment has 8180 bytes of text and 13 fixed ones, 8193 in all and one more than 8192.
// Both cases fail in open already, which reads the first entry together with its comment.
TEST(Comments, OfAnotherTypeOrTooLongAreDamage) {
    Bytes wrongType = block('Q', 0, Bytes(10, 'q'));
    Bytes tooLong = commentBlock(Bytes(8192 - 12, 'x'));
    for (const Bytes& comment : {wrongType, tooLong}) {
        Reader r(
            join({mainHeader(), fileEntry({.name = "a", .flags = 0x20}, {}), comment, endBlock()}));
        ASSERT_EQ(r.openError, uint32_t(kErrDamaged));
    }
}

struct BreakCase {
    const char* what;
    size_t keep;  // bytes of the second header kept
    EngineError error;
};

class Truncated : public ::testing::TestWithParam<BreakCase> {};

// The first entry is complete, so open and the first next() succeed and only the second header is
// cut. next() gives 0 in each case, and lastError alone tells the cases apart.
TEST_P(Truncated, HeadersThatBreakOff) {
    const BreakCase& c = GetParam();
    Bytes second = fileEntry({.name = "second.txt"}, {});
    Bytes file = join({mainHeader(), fileEntry({.name = "first.txt"}, textBytes("1"))});
    file.insert(file.end(), second.begin(), second.begin() + long(c.keep));
    Reader r(file);
    ASSERT_EQ(r.openError, 0u);
    ASSERT_EQ(r.next(), 1);
    EXPECT_EQ(r.next(), 0);
    EXPECT_EQ(r.engine.lastError(), c.error) << c.what;
}

// A file that stops exactly between two blocks counts as ended, even without an end block. Four
// bytes are fewer than the seven each block begins with; twenty hold those seven but only part of
// the 45-byte header.
INSTANTIATE_TEST_SUITE_P(Cases, Truncated,
                         ::testing::Values(BreakCase{"at a block boundary", 0, 0},
                                           BreakCase{"inside the 7 bytes", 4, kErrOpenFailed},
                                           BreakCase{"inside the body", 20, kErrOpenFailed}));

TEST(BlockReader, DamagedHeaderCrc) {
    Bytes entry = fileEntry({.name = "a.txt"}, textBytes("abc"));
    // Byte 8 lies behind the seven leading bytes, so the stored CRC, the type and the length stay
    // as they were and the CRC comparison has to notice the change.
    entry[8] ^= 0x10;
    Reader r(join({mainHeader(), entry, endBlock()}));
    EXPECT_EQ(r.openError, uint32_t(kErrDamaged));
}

TEST(BlockReader, ContinuedEntryAtTheStartIsRefused) {
    Reader r(join(
        {mainHeader(), fileEntry({.name = "a.txt", .flags = 0x08}, textBytes("abc")), endBlock()}));
    EXPECT_EQ(r.openError, uint32_t(kErrContinuedAtStart));
}

TEST(BlockReader, RecoveryRecordIsSkippedAndReported) {
    Bytes x(25, 0);
    x[5] = 42;  // figure at offset 12 of the block
    // The count stands for sectors of 512 bytes, which matches the 1024 data bytes below. They
    // have to be passed over along with the block, or the next header would be looked for among
    // them.
    x[17] = 2;  // two sectors
    Bytes recovery = block('X', 0, x);
    Bytes data(1024, 0xEE);
    Reader r(join({mainHeader(), recovery, data, fileEntry({.name = "a"}, {}), endBlock()}));
    ASSERT_EQ(r.openError, 0u);
    EXPECT_EQ(r.engine.hasRecoveryRecord(), 1u);
    EXPECT_EQ(r.engine.recoveryFigure(), 42u);
}

// readBlock also returns 1 for a block of unknown type, with valid left at 0, so a caller has to
// look at valid before it uses the entry.
TEST(BlockReader, FolderNamesGetABackslashAndUnknownBlocksAreSkipped) {
    Reader r(join({mainHeader(), block('Z', 0, Bytes(5, 1)), folderEntry("dir"), endBlock()}));
    r.engine.setNextBlockPosition(25);  // the block after the main header
    ASSERT_EQ(r.next(), 1);
    EXPECT_EQ(r.entry.type, uint32_t('Z'));
    EXPECT_EQ(r.entry.valid, 0u);
    ASSERT_EQ(r.next(), 1);
    EXPECT_STREQ(r.entry.name, "dir\\");
    EXPECT_EQ(r.entry.valid, 1u);
}

// What remains is always a relative path in these cases: the drive, the server and share, and
// leading parent steps are removed, slashes become backslashes, and the OEM byte 0x82 becomes
// 0xE9.
TEST(BlockReader, AbsoluteAndOemNames) {
    Reader r(join({mainHeader(), fileEntry({.name = "C:\\win\\a.txt"}, {}),
                   fileEntry({.name = "\\\\srv\\share\\b.txt"}, {}),
                   fileEntry({.name = "d/e\x82.txt", .flags = 0x40}, {}),
                   fileEntry({.name = "..\\..\\etc\\x"}, {}), endBlock()}));
    const char* expected[] = {"win\\a.txt", "b.txt", "d\\e\xE9.txt", "etc\\x"};
    for (const char* name : expected) {
        ASSERT_EQ(r.next(), 1);
        EXPECT_STREQ(r.entry.name, name);
    }
}

}  // namespace
}  // namespace zbx::test

namespace zbx::test {
namespace {

TEST(WriterNames, OemNamesAreStoredWithTheirFlagAndReadBackAsAnsi) {
    TempDir dir;
    WriterOptions options;
    options.encoder.method = 0;
    options.oemNames = true;
    ArchiveWriter writer(options);
    writer.addMemory("caf\xE9\\r\xE9sum\xE9.txt", textBytes("x"));
    std::string error;
    ASSERT_TRUE(writer.write(dir.system("o.zbx"), error)) << error;
    Bytes file = readFile(dir.native("o.zbx"));
    // 0xE9 is 0x82 in code page 850.
    std::string raw(file.begin(), file.end());
    // Looks at the raw file first. Reading back alone would also succeed if the writer had stored
    // the ANSI bytes without the flag.
    EXPECT_NE(raw.find("caf\x82\\r\x82sum\x82.txt"), std::string::npos);
    Reader r(file);
    ASSERT_EQ(r.next(), 1);
    EXPECT_NE(r.entry.headerFlags & 0x40, 0u);
    EXPECT_STREQ(r.entry.name, "caf\xE9\\r\xE9sum\xE9.txt");
}

// The file has five bytes and would not need large sizes, so flag 0x80 comes from the option
// alone. Adding it from disk gives the entry a time record and stores the bare file name without
// its folder.
TEST(WriterNames, LargeSizesOnRequestAndTimeRecords) {
    TempDir dir;
    writeFile(dir.native("t.txt"), textBytes("timed"));
    WriterOptions options;
    options.encoder.method = 0;
    options.largeSizes = true;
    ArchiveWriter writer(options);
    std::string error;
    ASSERT_TRUE(writer.addPath(dir.system("t.txt"), error)) << error;
    ASSERT_TRUE(writer.write(dir.system("l.zbx"), error)) << error;
    Reader r(readFile(dir.native("l.zbx")));
    ASSERT_EQ(r.next(), 1);
    EXPECT_NE(r.entry.headerFlags & 0x80, 0u);
    EXPECT_NE(r.entry.headerFlags & 0x8000, 0u);
    EXPECT_EQ(r.entry.hasTimeRecord, 1u);
    EXPECT_EQ(r.entry.unpackedSize, 5u);
    EXPECT_STREQ(r.entry.name, "t.txt");
}

}  // namespace
}  // namespace zbx::test

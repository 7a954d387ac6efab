// Method 7 through the real extractor: archives from the archive writer
// (solid and not, filtered entries), and hand-built archives whose streams
// are scripted, so the rare step kinds also pass the engine's own path.
#include <gtest/gtest.h>

#include <random>

#include "engine/archive_engine.h"
#include "tests/engine/engine_test_support.h"
#include "tests/support/range_lz_samples.h"
#include "tests/support/range_lz_script.h"
#include "writer/archive_writer.h"

namespace zbx::test {
namespace {

TEST(RangeLzExtract, WrittenArchivesExtract) {
    for (bool solid : {false, true}) {
        TempDir dir;
        WriterOptions options;
        options.encoder.method = 7;
        options.encoder.level = 6;
        options.solid = solid;
        options.encoder.solid = solid;
        ArchiveWriter writer(options);
        Bytes text = textLike(300000, 1);
        Bytes program = recordLike(120000, 2);
        program[0] = 'M', program[1] = 'Z';
        writer.addMemory("docs\\a.txt", text);
        writer.addMemory("bin\\setup.exe", program);
        writer.addMemory("empty.txt", {});
        writer.addMemory("docs\\again.txt", text);  // a solid run finds it whole
        std::string error;
        ASSERT_TRUE(writer.write(dir.system("a.zbx"), error)) << error;
        ArchiveExtractor engine;
        ASSERT_EQ(extractArchive(engine, dir.system("a.zbx"), dir.system("out")), 0u) << solid;
        EXPECT_EQ(readFile(dir.native("out/docs/a.txt")), text);
        EXPECT_EQ(readFile(dir.native("out/bin/setup.exe")), program);
        EXPECT_TRUE(readFile(dir.native("out/empty.txt")).empty());
        EXPECT_EQ(readFile(dir.native("out/docs/again.txt")), text);
    }
}

Bytes scriptedEntry(const std::string& name, StepScript& s, uint32_t selector, bool continued) {
    Bytes packed = s.endEntry();
    Bytes unpacked = s.entryBytes();
    FileHeaderFields f;
    f.name = name;
    f.method = 7;
    f.flags = selector << 8 | (continued ? 0x04 : 0);
    f.unpackedSize = unpacked.size();
    f.crcOfData = false;
    f.crc = dataCrc(unpacked);
    return fileEntry(f, packed);
}

TEST(RangeLzExtract, ScriptedStepKindsExtract) {
    std::mt19937 rng(11);
    StepScript s;
    ASSERT_TRUE(s.ok());
    // Entry 1: an empty repeat before any repeated match, single bytes,
    // moves to the front, escape lengths.
    s.beginEntry(true);
    for (int i = 0; i < 300; ++i) s.literal(uint8_t(rng()));
    s.match(4, 100);
    s.repeatLast();
    s.literal(7);
    s.singleByte();
    s.match(9, 250);
    s.match(3, 17);
    s.rep(2, 12);
    s.repeatLast();
    s.match(rangelz::kMaxLength, 1);
    s.rep(1, 257);
    s.rep(0, 2);
    Bytes one = s.entryBytes();
    Bytes e1 = scriptedEntry("one.bin", s, 0, false);
    // Entry 2 continues: a single byte first repeats the last byte of entry 1.
    s.beginEntry(false);
    s.singleByte();
    s.match(40, 5000);
    s.literal(1);
    Bytes two = s.entryBytes();
    Bytes e2 = scriptedEntry("two.bin", s, 0, true);

    TempDir dir;
    Bytes archive = mainHeader(0x04);  // solid archive
    for (const Bytes* b : {&e1, &e2}) archive.insert(archive.end(), b->begin(), b->end());
    Bytes end = endBlock();
    archive.insert(archive.end(), end.begin(), end.end());
    writeFile(dir.native("s.zbx"), archive);
    ArchiveExtractor engine;
    ASSERT_EQ(extractArchive(engine, dir.system("s.zbx"), dir.system("out")), 0u);
    EXPECT_EQ(readFile(dir.native("out/one.bin")), one);
    EXPECT_EQ(readFile(dir.native("out/two.bin")), two);
}

}  // namespace
}  // namespace zbx::test

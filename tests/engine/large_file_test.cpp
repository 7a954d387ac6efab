// A file over 4 GiB (sparse, so the test stays light on the disk) goes
// through the writer and the engine: 64-bit sizes in the header, the data
// and its CRC intact.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include "decoders/crc32.h"
#include "tests/engine/engine_test_support.h"
#include "writer/archive_writer.h"

#include <algorithm>

namespace zbx::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

const uint64_t kSize = (uint64_t(1) << 32) + 4096 + 3;

// The CRC register after `count` zero bytes, without running over them: one
// zero byte is a linear map of the register, raised to the count by squaring.
uint32_t applyMatrix(const uint32_t* m, uint32_t v) {
    uint32_t r = 0;
    for (int i = 0; v; ++i, v >>= 1)
        if (v & 1) r ^= m[i];
    return r;
}
uint32_t crcAfterZeros(uint32_t reg, uint64_t count) {
    uint32_t step[32], square[32];
    for (int i = 0; i < 32; ++i) {
        uint8_t zero = 0;
        step[i] = crc32Update(uint32_t(1) << i, &zero, 1);
    }
    while (count) {
        if (count & 1) reg = applyMatrix(step, reg);
        for (int i = 0; i < 32; ++i) square[i] = applyMatrix(step, step[i]);
        std::copy(square, square + 32, step);
        count >>= 1;
    }
    return reg;
}

uint32_t bigFileCrc() {
    uint32_t crc = crc32Update(0xFFFFFFFFu, "head", 4);
    crc = crcAfterZeros(crc, kSize - 7);
    return crc32Update(crc, "end", 3);
}

// A sparse file of kSize bytes: "head", zeros, "end". False when the file
// system keeps no holes.
bool makeSparse(const std::string& path) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = ftruncate(fd, off_t(kSize)) == 0 && pwrite(fd, "head", 4, 0) == 4 &&
              pwrite(fd, "end", 3, off_t(kSize - 3)) == 3;
    close(fd);
    struct stat st;
    return ok && stat(path.c_str(), &st) == 0 &&
           uint64_t(st.st_blocks) * 512 < (uint64_t(64) << 20);
}

TEST(LargeFile, ZeroRunCrcMatchesThePlainUpdate) {
    Bytes zeros(100000, 0);
    for (uint64_t n : {uint64_t(0), uint64_t(1), uint64_t(7), uint64_t(4096), uint64_t(99999)})
        EXPECT_EQ(crcAfterZeros(0x12345678u, n), crc32Update(0x12345678u, zeros.data(), size_t(n)))
            << n;
}

TEST(LargeFile, TheWriterStoresSizesOverFourGiB) {
    if (kSanitized) GTEST_SKIP() << "4 GiB of CRC work is too slow under the sanitizers";
    TempDir dir;
    if (!makeSparse(dir.native("big.bin"))) GTEST_SKIP() << "no sparse files here";
    WriterOptions options;
    options.encoder.method = 0;
    ArchiveWriter writer(options);
    std::string error;
    ASSERT_TRUE(writer.addPath(dir.system("big.bin"), error)) << error;
    ASSERT_TRUE(writer.write(dir.system("big.zbx"), error)) << error;

    ArchiveExtractor engine;
    ASSERT_EQ(engine.open(dir.system("big.zbx").c_str()), 0u);
    EntryList* masks = engine.newList(kListMasks);
    EntryList* entries = engine.newList(kListEntries);
    engine.addMask(masks, "*.*");
    ArchiveInfo info{};
    engine.list(masks, nullptr, nullptr, entries, &info);
    ASSERT_EQ(entries->count, 1u);
    const FileEntry* e = static_cast<const FileEntry*>(entries->first->item);
    EXPECT_EQ(e->unpackedSize, kSize);
    EXPECT_EQ(e->packedSize, kSize);
    EXPECT_NE(e->headerFlags & 0x80, 0u);
    EXPECT_EQ(info.unpackedSize, kSize);
    EXPECT_EQ(e->crc, bigFileCrc());  // of the whole file
    engine.freeList(entries);
    engine.freeList(masks);
    engine.close();
}

TEST(LargeFile, TheEngineExtractsAnEntryOverFourGiB) {
    if (kSanitized) GTEST_SKIP() << "4 GiB of CRC work is too slow under the sanitizers";
    TempDir dir;
    // The archive by hand: main header, a file header with 64-bit sizes, the
    // data as a sparse region, the end block.
    uint32_t crc = bigFileCrc();
    FileHeaderFields f;
    f.name = "big.bin";
    f.flags = 0x80;
    f.packedSize = f.unpackedSize = kSize;
    f.crc = crc;
    f.crcOfData = false;
    Bytes start = join({mainHeader(), fileEntry(f, {})});
    Bytes end = endBlock();
    std::string path = dir.native("big.zbx");
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    off_t data = off_t(start.size());
    ASSERT_EQ(pwrite(fd, start.data(), start.size(), 0), ssize_t(start.size()));
    ASSERT_EQ(pwrite(fd, "head", 4, data), 4);
    ASSERT_EQ(pwrite(fd, "end", 3, data + off_t(kSize) - 3), 3);
    ASSERT_EQ(pwrite(fd, end.data(), end.size(), data + off_t(kSize)), ssize_t(end.size()));
    close(fd);

    ArchiveExtractor engine;
    ASSERT_EQ(extractArchive(engine, dir.system("big.zbx"), dir.system("out")), 0u);
    struct stat st;
    ASSERT_EQ(stat(dir.native("out/big.bin").c_str(), &st), 0);
    EXPECT_EQ(uint64_t(st.st_size), kSize);
    fd = open(dir.native("out/big.bin").c_str(), O_RDONLY);
    char head[4] = {}, tail[3] = {};
    ASSERT_EQ(pread(fd, head, 4, 0), 4);
    ASSERT_EQ(pread(fd, tail, 3, off_t(kSize - 3)), 3);
    close(fd);
    EXPECT_EQ(std::string(head, 4), "head");
    EXPECT_EQ(std::string(tail, 3), "end");
}

}  // namespace
}  // namespace zbx::test

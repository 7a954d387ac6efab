// The pieces the writer streams an entry through: the filtered reader gives
// the bytes the whole-entry filter gives, however it is read, and the spool
// keeps packed bytes past its memory part in a file that it removes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/engine/engine_test_support.h"
#include "writer/entry_reader.h"
#include "writer/packed_spool.h"

namespace zbx::test {
namespace {

namespace fs = std::filesystem;

// Bytes with many E8 operands, so x86 pieces and their cuts matter.
Bytes callHeavy(size_t size, uint32_t seed) {
    Bytes data = randomBytes(size, seed);
    // The bound keeps the opcode and its four operand bytes inside the data. A step of 37 shares
    // no factor with the window size, so operands fall at varying offsets and some are cut by
    // window and read boundaries.
    for (size_t i = 0; i + 5 < size; i += 37) {
        data[i] = 0xE8;
        data[i + 4] = 0;  // small targets, inside the entry
    }
    return data;
}

TEST(EntryReader, GivesTheWholeEntryFiltersBytesForEveryReadSize) {
    FilterSettings x86;
    x86.flags = kFilterX86;
    FilterSettings delta;
    delta.flags = kFilterDelta;
    delta.deltaType = 0;
    delta.channels = 2;
    delta.prefixLength = 1000;
    FilterSettings image;
    image.flags = kFilterImage;
    image.prefixLength = 54;
    image.imageWidth = 100;
    FilterSettings both = x86;
    both.flags |= kFilterDelta;
    both.deltaType = 2;
    const struct {
        const char* name;
        FilterSettings filterSettings;
        uint32_t start;
    } cases[] = {
        {"none", FilterSettings(), 0}, {"x86", x86, 0},     {"x86 mid-window", x86, 20000},
        {"delta", delta, 5000},        {"image", image, 0}, {"x86 and delta", both, 32767},
    };
    const uint32_t window = 1u << 15;
    const Bytes data = callHeavy(200000, 4);
    for (const auto& c : cases) {
        // The reference result, made in one call over the whole entry; every read size below must
        // reproduce it byte for byte.
        std::vector<uint8_t> whole;
        ASSERT_TRUE(
            filterForward(data.data(), data.size(), c.start, window, c.filterSettings, whole))
            << c.name;
        // Reads of 1 and 7 bytes stop inside five-byte instructions, 65,537 is one more than two
        // windows, and the last size takes everything in one call.
        for (size_t step : {size_t(1), size_t(7), size_t(4096), size_t(65537), data.size()}) {
            if (step == 1 && c.filterSettings.flags == 0) continue;  // slow and says nothing new
            MemoryEntrySource source(data.data(), data.size());
            EntryReader reader(source, c.filterSettings, c.start, window);
            std::vector<uint8_t> got(data.size());
            // The final read is shortened to what is left: at step 7 it asks for 3 bytes. A
            // request beyond the end fails, as the check after the loop shows.
            for (size_t at = 0; at < got.size(); at += step)
                ASSERT_TRUE(reader.read(got.data() + at, std::min(step, got.size() - at)))
                    << c.name << " step " << step;
            EXPECT_TRUE(got == whole) << c.name << " step " << step;
            uint8_t extra;
            EXPECT_FALSE(reader.read(&extra, 1)) << c.name << ": read past the end";
        }
    }
}

TEST(EntryReader, TellsAnEntryTheX86FilterCannotRepresent) {
    // An operand whose absolute target is exactly the entry's size.
    Bytes data(4096, 0x90);
    const uint32_t at = 1000;
    // Measured from the opcode: 4096 - 1000 = 3096, or 0x0C18, stored low byte first as 18 0C 00
    // 00.
    const int32_t relative = int32_t(data.size()) - int32_t(at);
    data[at] = 0xE8;
    for (int i = 0; i < 4; ++i) data[at + 1 + i] = uint8_t(uint32_t(relative) >> (8 * i));
    FilterSettings x86;
    x86.flags = kFilterX86;
    std::vector<uint8_t> whole;
    ASSERT_FALSE(filterForward(data.data(), data.size(), 0, 1u << 15, x86, whole));
    MemoryEntrySource source(data.data(), data.size());
    EXPECT_FALSE(filterRepresents(source, x86, 0, 1u << 15));
    EntryReader reader(source, x86, 0, 1u << 15);
    std::vector<uint8_t> got(data.size());
    EXPECT_FALSE(reader.read(got.data(), got.size()));
    // Tells this failure apart from a source that could not be read, which read() alone would
    // report with the same false.
    EXPECT_TRUE(reader.unrepresentable());
    FilterSettings none;
    // The same bytes pass without a filter, so the refusal comes from the x86 filter and not from
    // the source.
    EXPECT_TRUE(filterRepresents(source, none, 0, 1u << 15));
}

size_t filesIn(const std::string& folder) {
    size_t n = 0;
    // Adds one for each regular file directly in the folder; subfolders are not entered.
    for (const auto& e : fs::directory_iterator(folder)) n += e.is_regular_file();
    return n;
}

TEST(PackedSpool, KeepsBytesPastItsMemoryPartInAFileItRemoves) {
    TempDir dir;
    const std::string archive = dir.native("out.zbx");
    const Bytes data = randomBytes(300000, 8);
    {
        PackedSpool spool(systemPath(archive), 100000);
        // Three writes reach 90,003 bytes and the fourth 120,004, so one write straddles the
        // 100,000-byte memory part. The tenth and last carries 29,991.
        for (size_t at = 0; at < data.size(); at += 30001)
            ASSERT_TRUE(spool.write(data.data() + at, std::min<size_t>(30001, data.size() - at)));
        EXPECT_TRUE(spool.onDisk());
        // The archive itself is never created here, so the one file in the folder is the spool's.
        EXPECT_EQ(filesIn(dir.native()), 1u);
        EXPECT_EQ(spool.size(), data.size());
        ASSERT_TRUE(spool.rewind());
        Bytes back(data.size() + 10);
        size_t got = 0;
        // Ends on zero or on a negative result; a failure midway leaves fewer bytes and shows up
        // in the comparison.
        for (int64_t n; (n = spool.read(back.data() + got, 65536)) > 0;) got += size_t(n);
        back.resize(got);
        EXPECT_TRUE(back == data);
        EXPECT_FALSE(spool.write(data.data(), 1)) << "written after it was read";
        // Clearing removes the file and also makes the spool writable again after reading.
        spool.clear();
        EXPECT_EQ(filesIn(dir.native()), 0u);
        // Past the memory part once more, and left uncleared on purpose: the destructor has to
        // remove this file when the scope ends.
        ASSERT_TRUE(spool.write(data.data(), 200000));
        EXPECT_EQ(filesIn(dir.native()), 1u);
    }
    EXPECT_EQ(filesIn(dir.native()), 0u) << "the spool's file outlived it";
    {
        PackedSpool small(systemPath(archive), 100000);
        ASSERT_TRUE(small.write(data.data(), 1000));
        EXPECT_FALSE(small.onDisk());
        ASSERT_TRUE(small.rewind());
        Bytes back(1000);
        // A request larger than the content returns what there is, and the next one returns 0 for
        // the end.
        EXPECT_EQ(small.read(back.data(), 5000), 1000);
        EXPECT_EQ(small.read(back.data(), 5000), 0);
        EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin()));
    }
}

}  // namespace
}  // namespace zbx::test

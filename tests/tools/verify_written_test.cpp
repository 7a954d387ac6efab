// The test that `zobrix create` and `zobrix sfx` run on what they wrote: a
// sound archive passes and stays, a damaged one fails with the engine's code
// and every file of it is removed.
#include <gtest/gtest.h>

#include "tests/engine/engine_test_support.h"
#include "tools/verify_written.h"
#include "writer/archive_writer.h"

namespace zbx::test {
namespace {

struct Written {
    TempDir dir;
    std::vector<std::string> volumes;  // system paths

    // A stored archive of random data in volumes of `volumeSize` (0 = one file).
    explicit Written(uint64_t volumeSize) {
        WriterOptions options;
        options.encoder.method = 0;
        options.volumeSize = volumeSize;
        ArchiveWriter writer(options);
        writer.addMemory("big.bin", randomBytes(5000, 11));
        writer.addMemory("after.txt", textBytes("after"));
        std::string error;
        EXPECT_TRUE(writer.write(dir.system("a.zbx"), error)) << error;
        volumes = writer.volumes();
    }
    std::string native() const { return dir.native("a.zbx"); }
    // Flips one byte in the middle of volume `index`, inside the stored data.
    void damage(size_t index) {
        std::string path = index == 0 ? native() : dir.native("a.00" + std::to_string(index));
        Bytes bytes = readFile(path);
        bytes[bytes.size() / 2] ^= 0x40;
        writeFile(path, bytes);
    }
};

TEST(VerifyWritten, SoundArchivePassesAndStays) {
    for (uint64_t volumeSize : {uint64_t(0), uint64_t(2100)}) {
        Written w(volumeSize);
        tool::CommonOptions options;
        EXPECT_EQ(tool::verifyWrittenArchive(w.native(), options), kOk);
        EXPECT_EQ(tool::verifyOrDiscard(w.native(), w.volumes, options), 0);
        for (const std::string& v : w.volumes)
            EXPECT_TRUE(exists(w.dir.native() + "/" + v.substr(v.rfind('\\') + 1)));
    }
}

struct DamageCase {
    const char* name;
    uint64_t volumeSize;
    size_t damagedVolume;
};

class VerifyWrittenDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(VerifyWrittenDamage, FailsAndRemovesEveryVolume) {
    const DamageCase& c = GetParam();
    Written w(c.volumeSize);
    ASSERT_GT(w.volumes.size(), c.damagedVolume);
    w.damage(c.damagedVolume);
    tool::CommonOptions options;
    EXPECT_EQ(tool::verifyWrittenArchive(w.native(), options), kErrCrc);
    EXPECT_NE(tool::verifyOrDiscard(w.native(), w.volumes, options), 0);
    for (const std::string& v : w.volumes)
        EXPECT_FALSE(exists(w.dir.native() + "/" + v.substr(v.rfind('\\') + 1))) << v;
}

INSTANTIATE_TEST_SUITE_P(Cases, VerifyWrittenDamage,
                         ::testing::Values(DamageCase{"oneFile", 0, 0},
                                           DamageCase{"laterVolume", 2100, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zbx::test

// Which method the writer stores an entry with: data that does not shrink is
// stored, in a solid run too, where the entry after it goes on from the state
// before it (the decoders never see a stored entry).
#include <gtest/gtest.h>

#include "tests/engine/engine_test_support.h"
#include "writer/archive_writer.h"

namespace zbx::test {
namespace {

TEST(MethodChoice, DataThatDoesNotShrinkIsStoredInAndOutsideSolidRuns) {
    const Bytes noise = randomBytes(70000, 5);
    const Bytes noise2 = randomBytes(9000, 6);
    const Bytes text = textBytes(std::string(30000, 'x') + "tail");
    for (uint32_t method : {1u, 4u, 6u, 7u}) {
        for (bool solid : {false, true}) {
            TempDir dir;
            WriterOptions options;
            options.encoder.method = method;
            options.solid = solid;
            ArchiveWriter writer(options);
            writer.addMemory("noise.bin", noise);
            writer.addMemory("text.txt", text);
            writer.addMemory("noise2.bin", noise2);
            writer.addMemory("text2.txt", text);
            std::string error;
            ASSERT_TRUE(writer.write(dir.system("a.zbx"), error)) << error;
            std::vector<uint32_t> want = {0u, method, 0u, method};
            EXPECT_EQ(entryMethods(dir.system("a.zbx")), want)
                << "method " << method << " solid " << solid;
            ArchiveExtractor engine;
            ASSERT_EQ(extractArchive(engine, dir.system("a.zbx"), dir.system("out"), {"*.*"},
                                     nullptr, nullptr),
                      0u);
            EXPECT_EQ(readFile(dir.native("out/noise.bin")), noise);
            EXPECT_EQ(readFile(dir.native("out/text.txt")), text);
            EXPECT_EQ(readFile(dir.native("out/noise2.bin")), noise2);
            EXPECT_EQ(readFile(dir.native("out/text2.txt")), text);
        }
    }
}

}  // namespace
}  // namespace zbx::test

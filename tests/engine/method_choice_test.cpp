// Which method the writer stores an entry with: data that does not shrink is
// stored, except in a solid run, where the next entry goes on from it.
#include <gtest/gtest.h>

#include "tests/engine/engine_test_support.h"
#include "writer/archive_writer.h"

namespace zbx::test {
namespace {

TEST(MethodChoice, DataThatDoesNotShrinkIsStoredOutsideSolidRuns) {
    const Bytes noise = randomBytes(70000, 5);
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
            std::string error;
            ASSERT_TRUE(writer.write(dir.system("a.zbx"), error)) << error;
            std::vector<uint32_t> want = {solid ? method : 0u, method};
            EXPECT_EQ(entryMethods(dir.system("a.zbx")), want)
                << "method " << method << " solid " << solid;
            ArchiveExtractor engine;
            ASSERT_EQ(extractArchive(engine, dir.system("a.zbx"), dir.system("out"), {"*.*"},
                                     nullptr, nullptr),
                      0u);
            EXPECT_EQ(readFile(dir.native("out/noise.bin")), noise);
            EXPECT_EQ(readFile(dir.native("out/text.txt")), text);
        }
    }
}

}  // namespace
}  // namespace zbx::test

// The bases of the installation run's folder on POSIX: $TMPDIR first when it
// is fit, then the fixed fallbacks; bases that others could rename our
// folder out of, or that are no folder at all, are passed over.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "tests/launch/launch_test_support.h"

namespace zbx {
namespace {

namespace fs = std::filesystem;
using launchtest::Scratch;
using launchtest::systemPath;

std::string base(int index) {
    char out[1024];
    return platformRunTempBase(index, out, sizeof out) == kPlatformOk ? out : "";
}

class TempBase : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = getenv("TMPDIR");
        hadTmpdir_ = old != nullptr;
        if (old) oldTmpdir_ = old;
    }
    void TearDown() override {
        if (hadTmpdir_)
            setenv("TMPDIR", oldTmpdir_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    Scratch scratch;

  private:
    bool hadTmpdir_ = false;
    std::string oldTmpdir_;
};

TEST_F(TempBase, TakesTmpdirWhenFitElseTheFixedFallbacks) {
    fs::create_directories(scratch / "file-parent");
    launchtest::writeFile(scratch / "a-file", "x");
    struct Case {
        std::string name;
        mode_t mode;  // 0: leave as created
        bool taken;
    };
    const Case cases[] = {
        {"private", 0700, true},
        {"shared-sticky", 01777, true},
        {"shared-without-sticky", 0777, false},
        {"group-writable", 0770, false},
        {"a-file", 0, false},
        {"missing", 0, false},
    };
    std::string fallback = systemPath("/tmp") + "\\";
    for (const Case& c : cases) {
        fs::path folder = scratch / c.name;
        if (c.mode) {
            fs::create_directories(folder);
            chmod(folder.c_str(), c.mode);
        }
        setenv("TMPDIR", folder.c_str(), 1);
        std::string expected = c.taken ? systemPath(folder) + "\\" : fallback;
        EXPECT_EQ(base(0), expected) << c.name;
    }
    setenv("TMPDIR", "relative/path", 1);
    EXPECT_EQ(base(0), fallback);
    unsetenv("TMPDIR");
    EXPECT_EQ(base(0), fallback);
}

TEST_F(TempBase, EveryCandidateOnceThenNone) {
    unsetenv("TMPDIR");
    int count = 0;
    while (!base(count).empty() && count < 16) ++count;
    EXPECT_GE(count, 1);
    EXPECT_LE(count, 5);  // /tmp, /var/tmp, /dev/shm, ~/.cache, the program's folder
    EXPECT_EQ(base(count), "");
    char tiny[4];
    EXPECT_NE(platformRunTempBase(0, tiny, sizeof tiny), kPlatformOk);
    EXPECT_STREQ(tiny, "");
}

}  // namespace
}  // namespace zbx

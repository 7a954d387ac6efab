// The Win32 command-line rules used to hand runParameters to a POSIX program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launch/launch_platform.h"

namespace zbx {
namespace {

// One command line and the arguments it must split into, with quotes and escapes already resolved.
struct SplitCase {
    const char* text;
    std::vector<std::string> expected;
};

class ParameterSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(ParameterSplit, FollowsTheCommandLineRules) {
    const SplitCase& c = GetParam();
    char storage[512];
    char* args[16];
    int count = splitParameters(c.text, storage, sizeof storage, args, 16);
    // This has to be an ASSERT: with a wrong count the loop below could index past the end of
    // expected.
    ASSERT_EQ(count, static_cast<int>(c.expected.size())) << c.text;
    for (int i = 0; i < count; ++i) EXPECT_EQ(args[i], c.expected[i]) << c.text;
}

// Quotes switch grouping on and off without ending an argument, so a"b c"d is the single argument
// "ab cd". Blank text yields no arguments, while a bare pair of quotes yields one empty argument.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterSplit,
    ::testing::Values(SplitCase{"", {}}, SplitCase{"   \t ", {}}, SplitCase{"/q", {"/q"}},
                      SplitCase{"/s /q", {"/s", "/q"}}, SplitCase{"  a   b  ", {"a", "b"}},
                      SplitCase{"\"C:\\Program Files\\x\" y", {"C:\\Program Files\\x", "y"}},
                      SplitCase{"a\"b c\"d", {"ab cd"}},
                      SplitCase{"\\\"x\\\"", {"\"x\""}},                   // \" is a quote
                      SplitCase{"\\\\\"a b\"", {"\\a b"}},                 // \\" is \ then a group
                      SplitCase{"C:\\dir\\ D:\\", {"C:\\dir\\", "D:\\"}},  // plain backslashes stay
                      SplitCase{"\"a\"\"b\"", {"a\"b"}},                   // "" inside quotes
                      SplitCase{"\"\"", {""}},                             // an empty argument
                      SplitCase{"\"open", {"open"}}));                     // unterminated quote

TEST(ParameterSplitLimits, RefusesWhatDoesNotFit) {
    char storage[8];
    char* args[2];
    // One argument would fit the two slots, but its ten characters do not fit the 8 bytes of
    // storage.
    EXPECT_EQ(splitParameters("abcdefghij", storage, sizeof storage, args, 2), -1);
    // Here the storage is enough, 6 bytes with terminators, but three arguments exceed the two
    // slots.
    EXPECT_EQ(splitParameters("a b c", storage, sizeof storage, args, 2), -1);
    // Both slots may be used: none is held back for a closing null pointer.
    EXPECT_EQ(splitParameters("a b", storage, sizeof storage, args, 2), 2);
    // Null text is an error, unlike the empty string, which splits into 0 arguments.
    EXPECT_EQ(splitParameters(nullptr, storage, sizeof storage, args, 2), -1);
}

}  // namespace
}  // namespace zbx

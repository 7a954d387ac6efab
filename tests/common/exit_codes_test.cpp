/*
 * Runs exitCodeFor over a table of error numbers and expected process exit codes; 0 maps to 0,
 * while 1 and 0xFFFFFFFF both give 8.
 */
#include "common/exit_codes.h"

#include <gtest/gtest.h>

namespace zbx {
namespace {

TEST(ExitCodes, Table) {
    struct Case {
        uint32_t error;
        int exitCode;
    } cases[] = {{0, 0},     {28001, 9}, {28002, 5}, {28005, 5}, {28009, 5}, {28003, 7},
                 {28004, 6}, {28048, 4}, {28063, 4}, {28080, 4}, {28082, 3}, {28089, 3},
                 {28007, 8}, {28062, 8}, {28118, 8}, {28066, 8}, {1, 8},     {0xFFFFFFFFu, 8}};
    for (const auto& c : cases) EXPECT_EQ(exitCodeFor(c.error), c.exitCode) << c.error;
}

}  // namespace
}  // namespace zbx

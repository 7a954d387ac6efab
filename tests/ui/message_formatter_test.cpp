#include "ui/message_formatter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zbx {
namespace {

struct InsertCase {
    const char* pattern;
    const char* expected;
};

std::string format(const char* pattern, size_t size = 260) {
    const char* arguments[3] = {"1. Mai 2024", "13:05:09", "1023"};
    std::string out(size, '\x7f');
    formatMessageInserts(pattern, arguments, 3, out.data(), size);
    return out.substr(0, out.find('\0'));
}

TEST(MessageFormatter, InsertRules) {
    const InsertCase cases[] = {
        {"%3!d! Bytes\r\nge\xE4ndert am %1, %2",
         "1023 Bytes\r\nge\xE4ndert am 1. Mai 2024, 13:05:09"},
        {"'%1'", "'1. Mai 2024'"},
        {"%2%1", "13:05:091. Mai 2024"},
        {"%1!s!|%3!5d!", "1. Mai 2024|1023"},  // the argument as given
        {"100%% %3", "100% 1023"},
        {"a%nb%tc%rd", "a\nb\tc\rd"},
        {"%.%!% x", ".! x"},        // other escapes stand for the character
        {"kept%0dropped", "kept"},  // %0 ends the text
        {"%4 and %99 stay empty", " and  stay empty"},
        {"%10", ""},  // insert ten, which does not exist
        {"%1!unclosed", "1. Mai 2024!unclosed"},
        {"trailing %", "trailing "},
        {"", ""},
    };
    for (const InsertCase& c : cases) EXPECT_EQ(format(c.pattern), c.expected) << c.pattern;
}

TEST(MessageFormatter, CutsToTheBufferAndTerminates) {
    EXPECT_EQ(format("%1 %2", 8), "1. Mai ");
    EXPECT_EQ(format("abc", 1), "");
    char untouched = 'x';
    formatMessageInserts("abc", nullptr, 0, &untouched, 0);
    EXPECT_EQ(untouched, 'x');
    char out[16];
    formatMessageInserts("%1|%2", nullptr, 0, out, sizeof out);  // no argument array
    EXPECT_STREQ(out, "|");
}

TEST(MessageFormatter, SizeLineNumbers) {
    struct Case {
        uint64_t bytes;
        int textNumber;
        int32_t shown;
    };
    const Case cases[] = {
        {0, 20, 0},
        {1023, 20, 1023},
        {1024, 21, 1},
        {1536, 21, 1},  // whole KB, rounded down
        {2048, 21, 2},
        {uint64_t(5) << 32, 21, 5 << 22},                // beyond 32 bits of bytes
        {uint64_t(3) << 40, 21, INT32_MIN + (1 << 30)},  // 3 TiB: a signed 32-bit number
    };
    for (const Case& c : cases) {
        SizeLine line = sizeLineFor(c.bytes);
        EXPECT_EQ(line.textNumber, c.textNumber) << c.bytes;
        EXPECT_EQ(line.shown, c.shown) << c.bytes;
    }
}

struct SafetyCase {
    const char* pattern;
    const char* kinds;
    int safe;
};

TEST(MessageFormatter, PatternsThePlatformFormatterMayRead) {
    const SafetyCase cases[] = {
        {"%3!d! KB\r\nmodified on %1, %2", "ssd", 1},
        {"This folder already contains a file named '%1'.", "s", 1},
        {"%1!s! %3!-5ld! %3!x! %3!05u! %3!c!", "ssd", 1},
        {"100%% %n%0", "", 1},
        {"%%1 is an escaped percent, not an insert", "", 1},
        {"%2", "s", 0},                 // beyond the argument array
        {"%1!d!%2!s!%3!s!", "ssd", 0},  // a number read as a string pointer
        {"%1!n!", "s", 0},              // a write through the argument
        {"%3!*d!", "ssd", 0},           // the width taken from another argument
        {"%3!1234d!", "ssd", 0},        // an enormous width
        {"%3!.9999d!", "ssd", 0},
        {"%3!I64d!", "ssd", 0},  // reads 64 bits
        {"%3!S!", "ssd", 0},
        {"%1!s", "s", 0},  // the platform's formatter rejects it anyway
        {"%1!!", "s", 0},
    };
    for (const SafetyCase& c : cases)
        EXPECT_EQ(messageInsertsAreSafe(c.pattern, c.kinds), c.safe) << c.pattern;
    EXPECT_EQ(messageInsertsAreSafe(nullptr, "s"), 0);
}

}  // namespace
}  // namespace zbx

// Wildcard match, entry lists, aligned blocks, word fills, bounded strings.
#include "files/shared_helpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zbx {
namespace {

// A final ".*" also matches where there is no dot, so "*.*" takes "README" and "a*.*" takes "ab".
// Only the first of two stars is a wildcard; the second stands for itself, so "**c" fits "a*c" but
// not "abc". A '?' needs one character, and case counts.
TEST(WildcardMatch, Table) {
    struct Case {
        const char* name;
        const char* pattern;
        int match;
    } cases[] = {
        {"README", "*.*", 1},
        {"", "*.*", 1},
        {"a.b", "*.*", 1},
        {"abc", "a?c", 1},
        {"abc", "*c", 1},
        {"ab", "*?", 1},
        {"", "?", 0},
        {"abc", "a*", 1},
        {"a.b", "*.b", 1},
        {"abc", "**c", 0},
        {"a*c", "**c", 1},
        {"", "*", 1},
        {"x", "*", 1},
        {"", "", 1},
        {"a", "", 0},
        {"", "a", 0},
        {"abc", "abc", 1},
        {"abc", "ABC", 0},
        {"abc", "ab", 0},
        {"ab", "abc", 0},
        {"a", "*a", 1},
        {"ba", "*a", 1},
        {"ab", "*a", 0},
        {"abcabc", "*b*c", 1},
        {"ab", "a*.*", 1},
        {"SETUP.EXE", "*.EXE", 1},
        {"SETUP.EX", "*.EXE", 0},
        {"aXbXc", "a*b*c", 1},
        {"abXc", "a*b*c", 1},
        {"ab", "a*b*c", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wildcardMatch(c.name, c.pattern), c.match)
            << "'" << c.name << "' vs '" << c.pattern << "'";
}

TEST(WildcardMatch, ManyStarsStayFast) {
    // Every split would be tried again without remembering failed states.
    std::string name(250, 'a');
    std::string pattern;
    // Forty "*a" pairs can be laid over 250 a's in a huge number of ways, and each fails only at
    // the final "*b". A matcher that tried them all would not finish.
    for (int i = 0; i < 40; ++i) pattern += "*a";
    pattern += "*b";
    EXPECT_EQ(wildcardMatch(name.c_str(), pattern.c_str()), 0);
    // With a b at the end the same pattern matches, so the quick answer above was not just the
    // search giving up.
    name += "b";
    EXPECT_EQ(wildcardMatch(name.c_str(), pattern.c_str()), 1);
}

// The release routine gets nothing but the item, so what it records has to live outside the tests.
// Each test that checks it must clear it first.
std::vector<intptr_t> released;
void recordRelease(void* item) {
    released.push_back(reinterpret_cast<intptr_t>(item));
}

TEST(EntryList, AppendCountsAndLinksInOrder) {
    EntryList* list = listCreate(nullptr, recordRelease);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 0u);
    EXPECT_EQ(list->first, nullptr);
    // Small integers stand in for pointers here, which works because neither the list checks nor
    // recordRelease dereference an item.
    for (intptr_t i = 1; i <= 3; ++i)
        ASSERT_NE(listAppend(list, reinterpret_cast<void*>(i)), nullptr);
    EXPECT_EQ(list->count, 3u);
    EXPECT_EQ(list->first->item, reinterpret_cast<void*>(1));
    EXPECT_EQ(list->last->item, reinterpret_cast<void*>(3));
    EXPECT_EQ(list->first->next->next, list->last);
    EXPECT_EQ(list->last->next, nullptr);
    released.clear();
    listFree(list);
    // Items are released in the order they were appended, and the list must not be used after
    // listFree.
    EXPECT_EQ(released, (std::vector<intptr_t>{1, 2, 3}));
}

TEST(EntryList, FreeOfEmptyOrNullListReleasesNoItem) {
    released.clear();
    EntryList* list = listCreate(nullptr, recordRelease);
    listFree(list);
    listFree(nullptr);
    EXPECT_TRUE(released.empty());
    EXPECT_EQ(listAppend(nullptr, nullptr), nullptr);
}

TEST(EntryList, KeepsTheOrderingRoutineAndFreesTheAuxiliaryBlock) {
    // A lambda without captures converts to a plain function pointer, the only form the list can
    // store.
    auto order = [](const void*, const void*) { return 0; };
    EntryList* list = listCreate(order, recordRelease);
    EXPECT_EQ(list->order, static_cast<ListOrderRoutine>(order));
    // Once attached, the block belongs to the list; freeing it here as well would be a double
    // free.
    list->auxiliary = malloc(64);  // released with the list (checked under ASan)
    listFree(list);
}

TEST(AlignedBlocks, AreSixteenByteAlignedAndUsable) {
    // The sizes lie on both sides of the 16-byte step. Size 0 still has to give a block that is
    // not null and can be freed.
    for (size_t size :
         {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{4096}, size_t{100001}}) {
        for (int round = 0; round < 8; ++round) {
            auto* block = static_cast<unsigned char*>(alignedAlloc(size));
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
            memset(block, 0xAB, size);  // ASan reports an overrun here
            alignedFree(block);
        }
    }
    alignedFree(nullptr);
    // Room for the alignment has to be added to the size, and near SIZE_MAX that sum wraps round:
    // with 16 more bytes it would come to 11. The call must return null and not a tiny block.
    EXPECT_EQ(alignedAlloc(SIZE_MAX - 4), nullptr);
}

TEST(WordFills, FillAndZero) {
    uint32_t words[6];
    memset(words, 0x11, sizeof words);
    // The count is in words here but in bytes for zeroWords below, where 7 bytes make one whole
    // word and the last three stay untouched.
    EXPECT_EQ(fillWords(words, 0xDEADBEEFu, 4), 0xDEADBEEFu);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(words[i], 0xDEADBEEFu);
    EXPECT_EQ(words[4], 0x11111111u);
    unsigned char bytes[12];
    memset(bytes, 0xFF, sizeof bytes);
    EXPECT_EQ(zeroWords(bytes, 7), 0u);  // rounded down to 4
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bytes[i], 0);
    EXPECT_EQ(bytes[4], 0xFF);
}

TEST(BoundedStrings, CopyCopyNAppendPrint) {
    char small[5];
    strCopy(small, sizeof small, "abcdefgh");
    EXPECT_STREQ(small, "abcd");
    // The limit of 2 counts characters, and the terminator comes on top of it.
    strCopyN(small, sizeof small, "abcdefgh", 2);
    EXPECT_STREQ(small, "ab");
    strAppend(small, sizeof small, "xyz");
    EXPECT_STREQ(small, "abxy");
    // The buffer is full with four characters and the terminator, so appending changes nothing.
    strAppend(small, sizeof small, "more");
    EXPECT_STREQ(small, "abxy");
    strPrint(small, sizeof small, "%d-%s", 42, "long");
    EXPECT_STREQ(small, "42-l");
    // Without a terminator strAppend cannot tell where the text ends, and with size 0 there is no
    // room even for an empty string. In both cases the bytes must stay as they are.
    char untouched[3] = {'x', 'y', 'z'};
    strCopy(untouched, 0, "a");
    strAppend(untouched, sizeof untouched, "a");  // no terminator within size: nothing written
    strPrint(untouched, 0, "%s", "a");
    EXPECT_EQ(std::string(untouched, 3), "xyz");
    strCopy(small, sizeof small, nullptr);
    EXPECT_STREQ(small, "");
}

// strPrint has its own formatter; the C library's snprintf is the oracle.
TEST(BoundedStrings, PrintMatchesTheCLibrary) {
// Both printers get the same arguments, and the macro turns them into text so that a failure shows
// which format differed.
#define ZBX_SAME(...)                                 \
    do {                                              \
        char ours[64], theirs[64];                    \
        strPrint(ours, sizeof ours, __VA_ARGS__);     \
        snprintf(theirs, sizeof theirs, __VA_ARGS__); \
        EXPECT_STREQ(ours, theirs) << #__VA_ARGS__;   \
    } while (0)
    ZBX_SAME("%d|%i|%u", -42, 7, 4000000000u);
    ZBX_SAME("%5d|%-5d|%05d|%+d|% d", 42, 42, -42, 42, 42);
    ZBX_SAME("%02X|%02u|%03x|%04u|%#x|%#o|%o", 10, 7, 255, 12, 255, 8, 8);
    ZBX_SAME("%ld|%lu|%lld|%llu", -5L, 5UL, -1234567890123LL, 18446744073709551615ULL);
    // The length modifiers have to narrow the value before it is printed: 65537 as %hu and 257 as
    // %hhu both give 1, and 40000 as %hd gives -25536.
    ZBX_SAME("%zu|%hu|%hhu|%hd", size_t{12345}, 65537, 257, 40000);
    ZBX_SAME("%s|%10s|%-10s|%.2s|%*s|%-*s|%.*s", "abc", "abc", "abc", "abc", 6, "ab", 6, "ab", 1,
             "xyz");
    ZBX_SAME("%c%c|%3c|%%|100%%", 'o', 'k', 'z');
    // Precision sets a minimum number of digits, so zero with precision 0 prints nothing, and -7
    // with "%8.3d" becomes "-007" padded to eight.
    ZBX_SAME("%.0u|%.3u|%8.3d|%-8.3d", 0u, 7u, -7, 7);
    ZBX_SAME("%X|%x", 0xDEADBEEFu, 0u);
#undef ZBX_SAME
}

// Formats the compiler would reject: they come from outside in real use.
void printLoose(char* out, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    strPrintV(out, size, format, args);
    va_end(args);
}

TEST(BoundedStrings, PrintOddConversions) {
    char out[64];
    // An unknown conversion and a lone percent sign at the end are copied as they stand.
    printLoose(out, sizeof out, "%q|%", 1);
    EXPECT_STREQ(out, "%q|%");
    int count = 0;
    // The pointer for %n is skipped but still taken from the arguments; otherwise %s would read it
    // in place of "c".
    strPrint(out, sizeof out, "a%nb%s", &count, "c");  // %n writes nothing
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(count, 0);
    strPrint(out, sizeof out, "%f|%s", 1.5, "after");  // the argument is still consumed
    EXPECT_STREQ(out, "?|after");
    printLoose(out, sizeof out, "%s", static_cast<const char*>(nullptr));
    EXPECT_STREQ(out, "(null)");
    strPrint(out, 4, "%d", 123456);
    EXPECT_STREQ(out, "123");
}

TEST(CaseRules, UpperCaseAndCompare) {
    // The bytes follow Windows-1252, where most accented capitals lie 0x20 below their small
    // letters, but 0xFF goes to 0x9F and 0x9A to 0x8A. 0xDF, 0xF7 and 0xB5 have no capital in that
    // code page and stay.
    char text[] = "abc\xE4\xF6\xFC\xDF\xFF\x9A\xF7\xB5";
    upperCase(text);
    EXPECT_STREQ(text, "ABC\xC4\xD6\xDC\xDF\x9F\x8A\xF7\xB5");
    EXPECT_EQ(compareNoCase("Setup.EXE", "setup.exe"), 0);
    EXPECT_EQ(compareNoCase("\xE4pfel", "\xC4PFEL"), 0);
    EXPECT_NE(compareNoCase("a", "b"), 0);
    // As raw bytes 'a' comes after 'B', so the negative result shows that case is folded before
    // the order is decided.
    EXPECT_LT(compareNoCase("a", "B"), 0);
}

}  // namespace
}  // namespace zbx

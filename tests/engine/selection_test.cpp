// Masks, the selection filter, name clean-up and target paths.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/engine/engine_test_support.h"

namespace zbx::test {
namespace {

// One row for the mask test: the mask goes into a fresh mask list, the name into an otherwise
// zeroed entry, and isSelected must return 1 or 0 as the row says. The later tables work the same
// way, each row holding the input of one call and its expected result.
struct MaskCase {
    const char* mask;
    const char* name;
    bool selected;
};

class Masks : public ::testing::TestWithParam<MaskCase> {};

TEST_P(Masks, SelectByFolderRules) {
    const MaskCase& c = GetParam();
    ArchiveExtractor engine;
    EntryList* masks = engine.newList(kListMasks);
    ASSERT_EQ(engine.addMask(masks, c.mask), 0u);
    char name[kPathSize];
    // The entry only points at its name, so the name is copied into a writable buffer that lives
    // until isSelected has returned. Names in the table must be shorter than kPathSize, as strcpy
    // does not check.
    std::strcpy(name, c.name);
    FileEntry entry{};
    entry.name = name;
    EXPECT_EQ(engine.isSelected(&entry, masks, nullptr), c.selected ? 1 : 0)
        << c.mask << " on " << c.name;
    engine.freeList(masks);
}

// A wildcard mask without a folder matches in every folder, and one with a folder matches there
// and below. The folder is compared as a whole element, so SUB does not cover SUBWAY. A mask
// without wildcards names one exact path: README does not select SUB\README, nor the other way
// round. Case does not matter.
INSTANTIATE_TEST_SUITE_P(
    Table, Masks,
    ::testing::Values(MaskCase{"*.*", "TOP.TXT", true}, MaskCase{"*.*", "SUB\\DEEP\\X.BIN", true},
                      MaskCase{"*.TXT", "SUB\\A.TXT", true}, MaskCase{"*.TXT", "A.BIN", false},
                      MaskCase{"SUB\\*.TXT", "SUB\\A.TXT", true},
                      MaskCase{"SUB\\*.TXT", "SUB\\DEEP\\B.TXT", true},
                      MaskCase{"SUB\\*.TXT", "SUBWAY\\C.TXT", false},
                      MaskCase{"SUB\\*.TXT", "A.TXT", false}, MaskCase{"README", "README", true},
                      MaskCase{"README", "SUB\\README", false},
                      MaskCase{"SUB\\README", "SUB\\README", true},
                      MaskCase{"SUB\\README", "README", false},
                      MaskCase{"SUB\\README", "X\\SUB\\README", false},
                      MaskCase{"readme.txt", "ReadMe.TXT", true}, MaskCase{"/", "A.TXT", false},
                      MaskCase{"/", "SUB\\A", false}, MaskCase{"a?c", "abc", true},
                      MaskCase{"*", "any\\thing", true}));

// X.TMP matches both lists and X.TXT only the masks, so the pair shows that an exclude decides
// even where a mask agrees.
TEST(Masks, ExcludesWinOverMasks) {
    ArchiveExtractor engine;
    EntryList* masks = engine.newList(kListMasks);
    EntryList* excludes = engine.newList(kListMasks);
    engine.addMask(masks, "*.*");
    engine.addMask(excludes, "*.TMP");
    char a[] = "X.TMP", b[] = "X.TXT";
    FileEntry ea{}, eb{};
    ea.name = a;
    eb.name = b;
    EXPECT_EQ(engine.isSelected(&ea, masks, excludes), 0);
    EXPECT_EQ(engine.isSelected(&eb, masks, excludes), 1);
    engine.freeList(masks);
    engine.freeList(excludes);
}

TEST(Lists, KindsOtherThanMasksAndEntriesAreRefused) {
    ArchiveExtractor engine;
    // The refusal shows in two places, the null list and lastError, and callers may rely on
    // either.
    EXPECT_EQ(engine.newList(2), nullptr);
    EXPECT_EQ(engine.lastError(), uint32_t(kErrInvalidArgument));
}

struct FilterCase {
    const char* what;
    SelectionFilter filter;
    uint32_t attributes, time;
    uint64_t size;
    bool selected;
};

class Filters : public ::testing::TestWithParam<FilterCase> {};

TEST_P(Filters, TestBitsAreExclusiveBounds) {
    const FilterCase& c = GetParam();
    ArchiveExtractor engine;
    EntryList* masks = engine.newList(kListMasks);
    engine.addMask(masks, "*.*");
    // The filter is handed over by address; the row belongs to the test parameter and so outlives
    // the engine.
    engine.setSelectionFilter(&c.filter);
    char name[] = "F.BIN";
    FileEntry entry{};
    entry.name = name;
    entry.attributes = c.attributes;
    entry.time = c.time;
    entry.unpackedSize = c.size;
    EXPECT_EQ(engine.isSelected(&entry, masks, nullptr), c.selected ? 1 : 0) << c.what;
    engine.freeList(masks);
}

// Fields that a row does not set stay zero. A wish below zero, the default, sets none; any other
// value is used as an index into wishes without a check, so it must lie within the array.
SelectionFilter filterOf(uint32_t tests, uint32_t dateA, uint32_t dateB, uint64_t sizeA,
                         uint64_t sizeB, int wish = -1) {
    SelectionFilter f{};
    f.tests = tests;
    if (wish >= 0) f.wishes[wish] = 1;
    f.dateA = dateA;
    f.dateB = dateB;
    f.sizeA = sizeA;
    f.sizeB = sizeB;
    return f;
}

// Each row sets a single test bit, and the rows at a bound show that the bound itself is refused.
// In the two "between" tests A is the upper end and B the lower: with A = 200 and B = 100, time
// 150 passes and 100 does not. The row at 1 << 33 needs 64-bit sizes, since its entry size cut to
// 32 bits would be 1.
INSTANTIATE_TEST_SUITE_P(
    Table, Filters,
    ::testing::Values(
        FilterCase{"read-only wanted, present", filterOf(1, 0, 0, 0, 0, 1), 0x21, 0, 0, true},
        FilterCase{"read-only wanted, absent", filterOf(1, 0, 0, 0, 0, 1), 0x20, 0, 0, false},
        FilterCase{"before B", filterOf(2, 0, 100, 0, 0), 0, 99, 0, true},
        FilterCase{"before B, equal", filterOf(2, 0, 100, 0, 0), 0, 100, 0, false},
        FilterCase{"after A", filterOf(4, 100, 0, 0, 0), 0, 101, 0, true},
        FilterCase{"after A, equal", filterOf(4, 100, 0, 0, 0), 0, 100, 0, false},
        FilterCase{"between", filterOf(8, 200, 100, 0, 0), 0, 150, 0, true},
        FilterCase{"between, at B", filterOf(8, 200, 100, 0, 0), 0, 100, 0, false},
        FilterCase{"smaller than B", filterOf(16, 0, 0, 0, 10), 0, 0, 9, true},
        FilterCase{"smaller than B, equal", filterOf(16, 0, 0, 0, 10), 0, 0, 10, false},
        FilterCase{"larger than A", filterOf(32, 0, 0, 1ull << 33, 0), 0, 0, (1ull << 33) + 1,
                   true},
        FilterCase{"size between", filterOf(64, 0, 0, 20, 10), 0, 0, 15, true},
        FilterCase{"size between, at A", filterOf(64, 0, 0, 20, 10), 0, 0, 20, false}));

struct CleanCase {
    const char* stored;
    const char* cleaned;
};

class CleanName : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanName, RemovesClimbsRootsAndBadCharacters) {
    char name[kPathSize];
    std::strcpy(name, GetParam().stored);
    // The name is cleaned in place, so the buffer is both input and result.
    cleanName(name, sizeof name);
    EXPECT_STREQ(name, GetParam().cleaned) << GetParam().stored;
}

// Pairs of dots vanish even inside an element (a..b becomes ab), while control characters and
// wildcards each become an underscore. The byte E9 must survive: where char is signed it is
// negative, and a plain "less than space" test would take it for a control character.
INSTANTIATE_TEST_SUITE_P(Table, CleanName,
                         ::testing::Values(CleanCase{"..\\..\\etc\\x", "etc\\x"},
                                           CleanCase{".\\a\\b", "a\\b"},
                                           CleanCase{"\\\\a\\b", "a\\b"}, CleanCase{"a..b", "ab"},
                                           CleanCase{"a\tb", "a_b"},
                                           CleanCase{"a?b*c|d", "a_b_c_d"},
                                           CleanCase{"...\\x", "x"}, CleanCase{"../../x", "x"},
                                           CleanCase{"caf\xE9", "caf\xE9"}));

struct TargetCase {
    const char* name;
    uint32_t keepFolders;
    const char* strip;
    const char* target;
};

class TargetPath : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TargetPath, BuildsBelowTheTargetFolder) {
    const TargetCase& c = GetParam();
    char out[kPathSize];
    buildTargetPath(c.name, "C:\\T\\", c.strip, c.keepFolders, out, sizeof out);
    EXPECT_STREQ(out, c.target);
}

// Without keepFolders only the last element is kept. A strip folder goes together with the
// separator after it, and one that does not match leaves the name alone, even when it is longer
// than the name. The last row shows that bad characters are replaced here too.
INSTANTIATE_TEST_SUITE_P(Table, TargetPath,
                         ::testing::Values(TargetCase{"SUB\\A.TXT", 1, "", "C:\\T\\SUB\\A.TXT"},
                                           TargetCase{"SUB\\A.TXT", 0, "", "C:\\T\\A.TXT"},
                                           TargetCase{"SUB\\A.TXT", 1, "SUB", "C:\\T\\A.TXT"},
                                           TargetCase{"SUB/B.TXT", 1, "", "C:\\T\\SUB\\B.TXT"},
                                           TargetCase{"A.TXT", 1, "SUBFOLDER", "C:\\T\\A.TXT"},
                                           TargetCase{"X\\Y?", 1, "", "C:\\T\\X\\Y_"}));

struct InsideCase {
    const char* target;
    const char* folder;
    bool inside;
};

class StaysInside : public ::testing::TestWithParam<InsideCase> {};

TEST_P(StaysInside, NoElementClimbsOut) {
    EXPECT_EQ(pathStaysInside(GetParam().target, GetParam().folder), GetParam().inside ? 1 : 0)
        << GetParam().target;
}

// What counts is the depth below the folder: in \t\a\..\..\x the first climb returns to \t and the
// second leaves it. Dots inside an element, as in a..b, are no climb, and the folder itself counts
// as inside.
INSTANTIATE_TEST_SUITE_P(Table, StaysInside,
                         ::testing::Values(InsideCase{"\\t\\a\\b", "\\t\\", true},
                                           InsideCase{"\\t\\..\\etc\\x", "\\t\\", false},
                                           InsideCase{"\\t\\a\\..\\..\\x", "\\t\\", false},
                                           InsideCase{"\\t\\a..b", "\\t\\", true},
                                           InsideCase{"\\other\\x", "\\t\\", false},
                                           InsideCase{"\\t\\", "\\t\\", true},
                                           InsideCase{"a\\b", "", true},
                                           InsideCase{"\\abs\\b", "", false}));

}  // namespace
}  // namespace zbx::test

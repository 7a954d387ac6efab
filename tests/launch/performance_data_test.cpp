// The process names inside NT 4 performance data, on synthetic blocks in the
// platform's 32-bit layout (Wine's performance data has no process object,
// so this walk cannot be seen there).
#include "launch/performance_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace zbx {
namespace {

// Writes v in little-endian order whatever the host's byte order, and grows the block when the
// field lies past its end.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// PERF_DATA_BLOCK (88 bytes), one PERF_OBJECT_TYPE (64), then per instance a
// PERF_INSTANCE_DEFINITION (24) with its UTF-16 name and a counter block.
std::vector<uint8_t> makeBlock(const std::vector<std::u16string>& names, int32_t declared = -1) {
    std::vector<uint8_t> b(88 + 64, 0);
    const char16_t* sig = u"PERF";
    // Four UTF-16 units, so 8 bytes: the signature is wide text, not four ASCII letters.
    memcpy(b.data(), sig, 8);
    put32(b, 24, 88);      // HeaderLength: the object follows
    put32(b, 88 + 4, 64);  // DefinitionLength: no counter definitions
    // The instance count. A declared value of 0 or more replaces the true one, so that a test can
    // claim more instances than the block holds.
    put32(b, 88 + 40,
          declared >= 0 ? static_cast<uint32_t>(declared) : static_cast<uint32_t>(names.size()));
    for (const std::u16string& name : names) {
        size_t at = b.size();
        uint32_t nameBytes = static_cast<uint32_t>((name.size() + 1) * 2);
        // Rounded up to a multiple of 4: "System" needs 24 + 14 = 38 bytes and takes 40, "setup"
        // needs exactly 36. The zeros from the resize serve as terminator and padding.
        uint32_t length = (24 + nameBytes + 3) & ~3u;
        b.resize(at + length, 0);
        put32(b, at, length);
        // The name's offset, counted from the start of its own instance.
        put32(b, at + 16, 24);
        put32(b, at + 20, nameBytes);
        memcpy(b.data() + at + 24, name.data(), name.size() * 2);
        size_t counters = b.size();
        put32(b, counters, 8);  // counter block: its length and one value
        put32(b, counters + 4, 1234);
    }
    // The total length can only be filled in now that all instances are in place.
    put32(b, 20, static_cast<uint32_t>(b.size()));
    return b;
}

// Stands in for the platform's conversion from UTF-16. It returns the number of characters
// written, or 0 on failure, and refuses a count equal to size so that one byte stays free for a
// terminator, which it does not write itself.
int asciiOnly(const uint16_t* wide, int count, char* out, int size) {
    if (count >= size) return 0;
    for (int i = 0; i < count; ++i) {
        if (wide[i] > 0x7F) return 0;
        out[i] = static_cast<char>(wide[i]);
    }
    return count;
}

// What collect saw, and the name at which it ends the walk. The empty default matches none of the
// names these tests expect, so the walk runs to the end.
struct Names {
    std::vector<std::string> seen;
    std::string stopAt;
};

int collect(const char* name, void* user) {
    Names* n = static_cast<Names*>(user);
    // Recorded before the comparison, so the matching name is itself the last one in seen.
    n->seen.push_back(name);
    return n->stopAt == name;
}

TEST(PerformanceData, NamesGetExeAppended) {
    std::vector<uint8_t> b = makeBlock({u"System", u"setup", u"explorer"});
    Names n;
    EXPECT_EQ(
        walkPerformanceProcesses(b.data(), static_cast<uint32_t>(b.size()), asciiOnly, collect, &n),
        1);
    EXPECT_EQ(n.seen, (std::vector<std::string>{"System.exe", "setup.exe", "explorer.exe"}));
}

TEST(PerformanceData, FirstMatchEndsTheWalk) {
    std::vector<uint8_t> b = makeBlock({u"a", u"b", u"c"});
    Names n;
    // The callback gets names with the extension already appended, so the stop name needs it too.
    n.stopAt = "b.exe";
    walkPerformanceProcesses(b.data(), static_cast<uint32_t>(b.size()), asciiOnly, collect, &n);
    EXPECT_EQ(n.seen.size(), 2u);
}

TEST(PerformanceData, UnconvertibleNamesAreUnknown) {
    // U+00FC and U+00DF are above 0x7F, so asciiOnly returns 0 for the first name. The walk must
    // report a placeholder and still go on to the next instance.
    std::vector<uint8_t> b = makeBlock({u"gr\u00fc\u00df", u"ok"});
    Names n;
    walkPerformanceProcesses(b.data(), static_cast<uint32_t>(b.size()), asciiOnly, collect, &n);
    EXPECT_EQ(n.seen, (std::vector<std::string>{"unknown", "ok.exe"}));
}

TEST(PerformanceData, AtMost255Instances) {
    std::vector<std::u16string> names(300, u"p");
    std::vector<uint8_t> b = makeBlock(names);
    Names n;
    walkPerformanceProcesses(b.data(), static_cast<uint32_t>(b.size()), asciiOnly, collect, &n);
    // Surplus instances are dropped; the block as a whole is not refused.
    EXPECT_EQ(n.seen.size(), 255u);
}

TEST(PerformanceData, ALongNameGetsNoExtension) {
    // With ".exe" this would come to 261 characters. The name must arrive complete, neither cut
    // nor extended.
    std::u16string name(257, u'x');
    std::vector<uint8_t> b = makeBlock({name});
    Names n;
    walkPerformanceProcesses(b.data(), static_cast<uint32_t>(b.size()), asciiOnly, collect, &n);
    ASSERT_EQ(n.seen.size(), 1u);
    EXPECT_EQ(n.seen[0], std::string(257, 'x'));
}

TEST(PerformanceData, RefusesWhatIsNotPerformanceData) {
    std::vector<uint8_t> b = makeBlock({u"a"});
    // Spoils the signature: the walk must return 0, not the 1 of a completed walk, and never call
    // back.
    b[0] = 'Q';
    Names n;
    EXPECT_EQ(
        walkPerformanceProcesses(b.data(), static_cast<uint32_t>(b.size()), asciiOnly, collect, &n),
        0);
    EXPECT_EQ(walkPerformanceProcesses(b.data(), 40, asciiOnly, collect, &n), 0);
    EXPECT_TRUE(n.seen.empty());
}

TEST(PerformanceData, DeclaredCountBeyondTheDataStopsAtTheEnd) {
    // The count claims 200 instances, but the data ends after two, and that end has to stop the
    // walk.
    std::vector<uint8_t> b = makeBlock({u"a", u"b"}, 200);
    Names n;
    walkPerformanceProcesses(b.data(), static_cast<uint32_t>(b.size()), asciiOnly, collect, &n);
    EXPECT_EQ(n.seen.size(), 2u);
}

// Damaged lengths and offsets: every read stays inside the block (the
// sanitizer build checks that) and the walk ends.
TEST(PerformanceData, SurvivesDamagedBlocks) {
    std::vector<uint8_t> good = makeBlock({u"System", u"setup", u"explorer", u"x"});
    // The fixed seed repeats the same damage in each run, so a failing round can be reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 5000; ++round) {
        std::vector<uint8_t> b = good;
        int changes = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < changes; ++i) {
            size_t at = random() % b.size();
            if (random() % 2) {
                b[at] = static_cast<uint8_t>(random());
            } else if (at + 4 <= b.size()) {
                // Either the largest value, which makes offset sums wrap, or one from 0 to 399,
                // which lands inside or just past this 332-byte block. A length of 0 is among them
                // and must not keep the walk in place. The bounds check above stops put32 from
                // growing the block.
                put32(b, at, random() % 3 == 0 ? 0xFFFFFFFFu : random() % 400);
            }
        }
        // About one round in four also cuts the block short, so its own length field can claim
        // more than is passed in.
        size_t cut = random() % 4 == 0 ? random() % b.size() : b.size();
        // A separate vector of exactly the cut size lets the sanitizer notice a read past the cut,
        // which spare bytes in b would hide.
        std::vector<uint8_t> shortened(b.begin(), b.begin() + static_cast<long>(cut));
        Names n;
        walkPerformanceProcesses(shortened.data(), static_cast<uint32_t>(shortened.size()),
                                 asciiOnly, collect, &n);
        EXPECT_LE(n.seen.size(), 255u);
    }
}

}  // namespace
}  // namespace zbx

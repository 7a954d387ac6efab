// The POSIX mapping: code pages, path forms, character stepping, the
// profile-string reader and message boxes without a terminal.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/platform/profile_rules.h"
#include "tests/support/test_support.h"

namespace zbx {
namespace {

// Each row is converted to UTF-8 and then back from that result, so one table covers both
// directions. The last row's literals are split before the e because e is a hex digit and would
// otherwise be taken into the \xDF escape.
TEST(CodePages, AnsiUtf8Table) {
    struct Case {
        const char* ansi;
        const char* utf8;
    } cases[] = {{"abc", "abc"},
                 {"\x80", "\xE2\x82\xAC"},  // euro sign
                 {"\xFC", "\xC3\xBC"},      // u umlaut
                 {"\x9F", "\xC5\xB8"},      // Y diaeresis
                 {"\x81", "\xC2\x81"},      // undefined byte stays itself
                 {"Gr\xFC\xDF"
                  "e",
                  "Gr\xC3\xBC\xC3\x9F"
                  "e"}};
    for (const auto& c : cases) {
        char out[64], back[64];
        // The returned count leaves out the terminator. In the last row five ANSI bytes become
        // seven in UTF-8, because its two non-ASCII letters take two bytes each.
        EXPECT_EQ(platformAnsiToUtf8(c.ansi, out, sizeof out), strlen(c.utf8));
        EXPECT_STREQ(out, c.utf8);
        EXPECT_EQ(platformUtf8ToAnsi(out, back, sizeof back), strlen(c.ansi));
        EXPECT_STREQ(back, c.ansi);
    }
}

TEST(CodePages, EveryAnsiByteSurvivesTheRoundTrip) {
    // Starts at 1, as a zero byte would end the string.
    for (int b = 1; b < 256; ++b) {
        // utf8 must hold the three bytes that a character such as the euro sign takes, plus the
        // terminator.
        char in[2] = {static_cast<char>(b), 0}, utf8[8], back[4];
        platformAnsiToUtf8(in, utf8, sizeof utf8);
        platformUtf8ToAnsi(utf8, back, sizeof back);
        EXPECT_STREQ(back, in) << b;
    }
}

TEST(CodePages, Utf8WithoutAnsiFormBecomesQuestionMark) {
    char out[16];
    // The three bytes are one character, so they give a single question mark, and the x after them
    // is kept.
    platformUtf8ToAnsi("\xE2\x98\x83x", out, sizeof out);  // snowman
    EXPECT_STREQ(out, "?x");
    platformUtf8ToAnsi("\xC3", out, sizeof out);  // cut sequence
    EXPECT_STREQ(out, "?");
}

TEST(CodePages, Utf8OutputNeverSplitsACharacter) {
    char out[4];
    // The letter, the euro's three bytes and the terminator need five bytes, but only four are
    // there. The output stops after the letter, and the count is what was stored.
    EXPECT_EQ(platformAnsiToUtf8("a\x80", out, sizeof out), 1u);  // euro needs 3 bytes
    EXPECT_STREQ(out, "a");
}

TEST(CodePages, OemAnsiTable) {
    struct Case {
        const char* oem;
        const char* ansi;
    } cases[] = {{"\x81", "\xFC"}, {"\x84", "\xE4"}, {"\x99", "\xD6"},
                 {"\xE1", "\xDF"}, {"\x9C", "\xA3"}, {"ABC", "ABC"}};
    for (const auto& c : cases) {
        char out[16], back[16];
        platformOemToAnsi(c.oem, out, sizeof out);
        EXPECT_STREQ(out, c.ansi);
        platformAnsiToOem(out, back, sizeof back);
        EXPECT_STREQ(back, c.oem);
    }
    char out[4];
    platformOemToAnsi("\xB0", out, sizeof out);  // box drawing: no ANSI form
    EXPECT_STREQ(out, "?");
    platformAnsiToOem("\x80", out, sizeof out);  // euro: no OEM 850 form
    EXPECT_STREQ(out, "?");
}

TEST(PathForms, SystemAndNative) {
    char native[64], back[64];
    ASSERT_EQ(platformNativePath("\\tmp\\x", native, sizeof native), kPlatformOk);
    EXPECT_STREQ(native, "/tmp/x");
    // Two mappings happen at once: the backslash becomes a slash, and the ANSI byte FC becomes two
    // UTF-8 bytes. The call to platformSystemPath below undoes both.
    ASSERT_EQ(platformNativePath("a\\\xFC.txt", native, sizeof native), kPlatformOk);
    EXPECT_STREQ(native, "a/\xC3\xBC.txt");
    ASSERT_EQ(platformSystemPath(native, back, sizeof back), kPlatformOk);
    EXPECT_STREQ(back, "a\\\xFC.txt");
    char tiny[4];
    // "/tmp/x" needs seven bytes with its terminator. A path that does not fit is refused with an
    // error code, since a shortened one would name something else.
    EXPECT_EQ(platformNativePath("\\tmp\\x", tiny, sizeof tiny), PlatformError(ENAMETOOLONG));
}

TEST(FailureCodes, TheSystemsCodeItsTextAndTheLastError) {
    PlatformHandle h = 0;
    PlatformError e =
        platformCreateFile("\\proc\\no\\such", kAccessRead, kShareRead, kOpenExisting, 0, 0, &h);
    EXPECT_EQ(e, PlatformError(ENOENT));
    EXPECT_EQ(h, kInvalidHandle);
    // Read straight after the failing call, before another failure can replace the code.
    EXPECT_EQ(platformLastError(), e);
    char text[64];
    EXPECT_EQ(platformErrorText(e, text, sizeof text), strlen("No such file or directory"));
    EXPECT_STREQ(text, "No such file or directory");
    char tiny[4];
    // Unlike a path, an error text that does not fit is cut: three characters and the terminator
    // fill the four bytes, and 3 is returned.
    EXPECT_EQ(platformErrorText(e, tiny, sizeof tiny), 3u);
    EXPECT_STREQ(tiny, "No ");
    // Relies on /tmp being there already, so that creating it fails.
    EXPECT_EQ(platformErrorIsExists(platformCreateFolder("\\tmp", 0)), 1);
    EXPECT_EQ(platformLastError(), PlatformError(EEXIST));
}

TEST(ProcessNames, TempAndOwnPath) {
    char temp[272], own[272];
    ASSERT_EQ(platformTempPath(temp, sizeof temp), kPlatformOk);
    size_t n = strlen(temp);
    // Must be a fatal check, because temp[n - 1] below would read ahead of the buffer if the path
    // were empty.
    ASSERT_GT(n, 1u);
    EXPECT_EQ(temp[0], '\\');
    EXPECT_EQ(temp[n - 1], '\\');
    ASSERT_EQ(platformOwnPath(own, sizeof own), kPlatformOk);
    ASSERT_GT(strlen(own), 0u);
    // Ties the test to the file name of its own program: if the executable is renamed, this text
    // must change with it.
    EXPECT_NE(strstr(own, "platform_tests"), nullptr) << own;
}

TEST(CharStepping, SingleBytes) {
    // Three one-byte characters, so s + 3 is the terminator. The literal is split because b is a
    // hex digit too.
    const char* s =
        "a\xFC"
        "b";
    EXPECT_EQ(platformCharNext(s), s + 1);
    EXPECT_EQ(platformCharNext(s + 3), s + 3);  // stays on the terminator
    EXPECT_EQ(platformCharPrev(s, s + 2), s + 1);
    EXPECT_EQ(platformCharPrev(s, s), s);
}

class ProfileReader : public ::testing::Test {
  protected:
    test::ScratchFolder dir;
    std::string file(const std::string& text) {
        test::writeBytes(dir.nativeChild("p.ini"), text);
        return dir.path("p.ini");
    }
    std::string read(const std::string& path, const char* section, const char* key,
                     uint32_t size = 2048, const char* def = "") {
        // Filled with 0x7F so that the text has to be ended by the reader itself. One byte is kept
        // even for size 0, while the reader is still told 0.
        std::string out(size ? size : 1, '\x7F');
        uint32_t n = platformProfileString(section, key, def, out.data(), size, path.c_str());
        // For size 0 the buffer may hold no terminator from the reader, so its contents are not
        // looked at.
        if (size == 0) return "";
        EXPECT_EQ(n, strlen(out.c_str()));
        return out.c_str();
    }
};

TEST_F(ProfileReader, RulesTable) {
    std::string p = file(test::kProfileRulesText);
    for (const auto& c : test::kProfileRules)
        EXPECT_EQ(read(p, c.section, c.key, 2048, "default"), c.value) << c.section << "/" << c.key;
}

TEST_F(ProfileReader, LongValuesAreCut) {
    std::string value(3000, 'v');
    std::string p = file("[data]\r\n1=" + value + "\r\n");
    // One byte of the size goes to the terminator: 2048 gives 2047 characters of the 3000, and 10
    // gives nine.
    EXPECT_EQ(read(p, "data", "1").size(), 2047u);
    EXPECT_EQ(read(p, "data", "1", 10), "vvvvvvvvv");
    EXPECT_EQ(read(p, "data", "1", 0), "");
}

TEST_F(ProfileReader, MissingFileGivesTheDefault) {
    EXPECT_EQ(read(dir.path("none.ini"), "data", "1", 2048, "dflt"), "dflt");
    EXPECT_EQ(read(dir.path("none.ini"), "data", "1"), "");
}

TEST(MessageBoxes, WithoutTerminalTheDefaultButtonAnswers) {
    // ctest runs us without a controlling terminal only sometimes; detach
    // stdin from the question by checking /dev/tty first.
    FILE* tty = fopen("/dev/tty", "r");
    if (tty) {
        fclose(tty);
        GTEST_SKIP() << "a terminal is attached";
    }
    EXPECT_EQ(platformMessageBox(nullptr, "t", "c", kMbOk), kIdOk);
    EXPECT_EQ(platformMessageBox(nullptr, "t", "c", kMbYesNo), kIdYes);
    // The style's default-button bits pick the answer by position: the second button of yes/no is
    // no, and the third of yes/no/cancel is cancel.
    EXPECT_EQ(platformMessageBox(nullptr, "t", "c", kMbYesNo | kMbDefButton2), kIdNo);
    EXPECT_EQ(platformMessageBox(nullptr, "t", "c", kMbOkCancel | kMbDefButton2), kIdCancel);
    EXPECT_EQ(platformMessageBox(nullptr, "t", "c", kMbYesNoCancel | kMbDefButton3), kIdCancel);
}

TEST(MessageBoxes, HookReplacesTheBox) {
    // Answers no, while a yes/no box without a terminal would answer yes, so the result shows that
    // the hook was asked.
    test::MessageBoxRecorder recorder(kIdNo);
    EXPECT_EQ(platformMessageBox(nullptr, "text", "caption", kMbYesNo | kMbIconQuestion), kIdNo);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text, "text");
    EXPECT_EQ(recorder.boxes[0].caption, "caption");
    EXPECT_EQ(recorder.boxes[0].style, kMbYesNo | kMbIconQuestion);
}

}  // namespace
}  // namespace zbx

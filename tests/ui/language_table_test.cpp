// Loading the language text, and the three message boxes built from it.
#include "ui/language_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "common/engine_types.h"
#include "launch/sfx_state.h"
#include "platform/platform.h"
#include "tests/support/test_support.h"
#include "ui/messages.h"

namespace zbx {
namespace {

using test::MessageBoxRecorder;
using test::ScratchFolder;

// A valid language text where data key n holds "text n" (34 has four %s).
std::string validText() {
    // Two sections, [description] with key 0 and [data] with keys 0 to 73. The CR LF line ends
    // matter, because replaceLine finds a line by the CR LF on either side of it.
    std::string t = "[description]\r\n0=Test\r\n[data]\r\n";
    for (int n = 0; n < 74; ++n)
        t += std::to_string(n) + "=" + (n == 34 ? "%s %s %s %s" : "text " + std::to_string(n)) +
             "\r\n";
    return t;
}

// Swaps the first line that has this key. The pattern starts at the CR LF of the line before, so
// key 3 cannot match the end of "73=". That CR LF is put back, but the one after the line is
// consumed: `line` must bring its own, and an empty `line` deletes the entry. `line` is a regex
// replacement format, so a $ in it would be read as a reference.
std::string replaceLine(const std::string& text, int key, const std::string& line) {
    std::regex pattern("\r\n" + std::to_string(key) + "=[^\r]*\r\n");
    return std::regex_replace(text, pattern, "\r\n" + line,
                              std::regex_constants::format_first_only);
}

// The loaded table outlives a test, so TearDown resets it and no test can pass on texts left by
// the one before. load() writes the text to a scratch file and passes on the loader's result, 1
// for accepted and 0 for refused.
class LanguageTable : public ::testing::Test {
  protected:
    ScratchFolder dir;
    void TearDown() override { resetLanguageTable(); }
    int load(const std::string& text) {
        test::writeBytes(dir.nativeChild("lang.txt"), text);
        return loadLanguageTable(dir.path("lang.txt").c_str());
    }
};

TEST_F(LanguageTable, ShippedTextsPass) {
    for (const char* file : {"languages/de.txt", "languages/en.txt"}) {
        ASSERT_EQ(load(test::sourceFile(file)), 1) << file;
        // 73 is the last data key, so a text here shows that the loader got to the end of the
        // range.
        EXPECT_STRNE(languageText(73), "") << file;
    }
    // The loop above ends with the English file loaded, so the German one has to be loaded again
    // before its texts are compared.
    ASSERT_EQ(load(test::sourceFile("languages/de.txt")), 1);
    EXPECT_STREQ(languageText(5), "&Installieren");
    EXPECT_STREQ(languageText(44), "Fehler (%u) in %s.");
    EXPECT_STREQ(languageText(36), "Der Zugriff auf eine Datei wurde vom System verweigert.");
    // The %1, %2 and %3!d! inserts come back unfilled, and the umlaut is the single byte E4, not a
    // UTF-8 pair.
    EXPECT_STREQ(languageText(20), "%3!d! Bytes\r\nge\xE4ndert am %1, %2");
    EXPECT_STREQ(languageText(52), "Zobrix Self Extractor - %s");
}

// Each text but the empty one is the valid text with one thing spoiled, so a refusal can be put
// down to that change.
TEST_F(LanguageTable, RejectionsTable) {
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"key 73 missing", replaceLine(validText(), 73, "")},
        {"key 0 missing", replaceLine(validText(), 0, "")},
        {"empty value", replaceLine(validText(), 12, "12=\r\n")},
        {"blank value", replaceLine(validText(), 12, "12=    \r\n")},
        {"three %s in 34", replaceLine(validText(), 34, "34=%s %s %s\r\n")},
        {"five %s in 34", replaceLine(validText(), 34, "34=%s %s %s %s %s\r\n")},
        {"no description", std::regex_replace(validText(), std::regex("0=Test"), "0=")},
        {"description key missing",
         std::regex_replace(validText(), std::regex("\\[description\\]\r\n0=Test"),
                            "[description]\r\n1=Test")},
        {"empty file", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(load(c.text), 0) << c.what;
        // Apart from the empty file, these texts still hold a good key 1. An empty answer
        // therefore shows that a refused load leaves none of its texts readable, even those that
        // were fine.
        EXPECT_STREQ(languageText(1), "") << c.what << ": no partial table";
    }
    // A file that cannot be opened gives the same 0 as one with bad contents.
    EXPECT_EQ(loadLanguageTable(dir.path("missing.txt").c_str()), 0);
}

// Texts that differ from the plain form but must load. The check on key 34 counts every "%s" it
// sees, so "%%s" is one of the four although a formatter would print it as text. Only \n and \t
// are turned into characters: \D and \r stay as two characters each. Blanks around key and value
// go, while quotes protect the blanks inside them.
TEST_F(LanguageTable, AcceptancesTable) {
    struct Case {
        const char* what;
        std::string text;
        int number;
        const char* value;
    } cases[] = {
        {"doubled percent still counts", replaceLine(validText(), 34, "34=%%s %s %s %s\r\n"), 34,
         "%%s %s %s %s"},
        {"blanks trimmed", replaceLine(validText(), 5, "5 =    &Installieren    \r\n"), 5,
         "&Installieren"},
        {"line break", replaceLine(validText(), 7, "7=a\\nb\r\n"), 7, "a\r\nb"},
        {"tab", replaceLine(validText(), 7, "7=a\\tb\r\n"), 7, "a\tb"},
        {"other backslashes stay", replaceLine(validText(), 7, "7=C:\\DOS\\r\r\n"), 7,
         "C:\\DOS\\r"},
        {"quotes removed", replaceLine(validText(), 7, "7=\"  x  \"\r\n"), 7, "  x  "},
        {"keys without regard to case",
         std::regex_replace(validText(), std::regex("\\[data\\]"), "[DaTa]"), 3, "text 3"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(load(c.text), 1) << c.what;
        EXPECT_STREQ(languageText(c.number), c.value) << c.what;
    }
    // The numbers just outside 0 to 73. A table is still loaded here, so the empty text comes from
    // the range check and not from an empty table.
    EXPECT_STREQ(languageText(-1), "");
    EXPECT_STREQ(languageText(74), "");
}

TEST_F(LanguageTable, LongValueIsCutTo2047) {
    // An overlong value is shortened, not refused: the load still returns 1. With its terminator
    // the kept text takes 2048 bytes.
    ASSERT_EQ(load(replaceLine(validText(), 9, "9=" + std::string(5000, 'x') + "\r\n")), 1);
    EXPECT_EQ(strlen(languageText(9)), 2047u);
}

// Placeholders take the arguments in order, the number first and then the text. In "%5u|%-6s|" the
// number already fills its five places and x.exe gets one blank on its right. "%.3s" keeps three
// characters, and 28118 is 6dd6 in hexadecimal.
TEST(TextFormat, KnownPlaceholders) {
    struct Case {
        const char* format;
        const char* expected;
    } cases[] = {{"Fehler (%u) in %s.", "Fehler (28118) in x.exe."},
                 {"%lu|%s", "28118|x.exe"},
                 {"100%% %s", "100% 28118"},  // a %s given a number prints it
                 {"%5u|%-6s|", "28118|x.exe |"},
                 {"%08u", "00028118"},
                 {"%u %.3s", "28118 x.e"},
                 {"%d", "28118"},
                 {"%x", "6dd6"},
                 {"%n%p%f%q", "%n%p%f%q"},    // unknown: copied as they stand
                 {"%s%s%s%s", "28118x.exe"},  // missing arguments stay empty
                 {"trailing %", "trailing %"}};
    TextArg args[] = {numberArg(28118), textArg("x.exe")};
    for (const auto& c : cases) {
        char out[64];
        // The final 2 is the number of arguments. It is what lets a format with four %s stop after
        // the second instead of reading past the array.
        formatText(out, sizeof out, c.format, args, 2);
        EXPECT_STREQ(out, c.expected) << c.format;
    }
}

TEST(TextFormat, CutsToTheBuffer) {
    char out[8];
    memset(out, 'Z', sizeof out);
    TextArg args[] = {textArg("abcdefghijkl")};
    // The limit of 6 is less than the array's 8: five characters and the terminator fit, and the Z
    // at index 6 must survive.
    formatText(out, 6, "%s", args, 1);
    EXPECT_STREQ(out, "abcde");
    EXPECT_EQ(out[6], 'Z');
    // A huge width must be bounded by the buffer as well, leaving seven blanks or characters and
    // the terminator.
    formatText(out, sizeof out, "%1000000s", args, 1);
    EXPECT_EQ(strlen(out), 7u);
}

// The message functions take their input from globals, so SetUp gives each of them a known value
// and loads the German texts that the tests expect. If that load fails, the fatal assertion keeps
// the test body from running.
class Messages : public LanguageTable {
  protected:
    void SetUp() override {
        memset(&sfxConfig, 0, sizeof sfxConfig);
        runResult = 0;
        strcpy(ownPath, "C:\\dl\\installer.exe");
        mainWindow = nullptr;
        ASSERT_EQ(load(test::sourceFile("languages/de.txt")), 1);
    }
    void TearDown() override {
        memset(&sfxConfig, 0, sizeof sfxConfig);
        runResult = 0;
        ownPath[0] = 0;
        // The override replaces the base version, so it has to be called by hand or the table
        // would stay loaded.
        LanguageTable::TearDown();
    }
};

// These messages carry both languages in one fixed string, whatever table is loaded, since they
// report failures from before a language can be relied on.
TEST_F(Messages, StartupTextsAreFixed) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {-2,
         "Kann Metadaten f\xFCr Spracheinstellungen nicht finden.\n\nCould not locate meta "
         "data for language settings."},
        {-1, "Kann Metadaten nicht finden.\n\nCould not locate meta data."},
        {5,
         "Der Zugriff auf den Temp-Ordner wurde verweigert.\n\nCould not access temp "
         "directory."},
        {7, "Zuwenig Speicher.\n\nInsufficient memory."}};
    for (const auto& c : cases) {
        // A new recorder for each case, so the count of one box belongs to this case alone.
        MessageBoxRecorder recorder;
        EXPECT_EQ(showStartupMessage(c.code), c.code);
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].text, c.text);
        EXPECT_EQ(recorder.boxes[0].caption, "Error");
        EXPECT_EQ(recorder.boxes[0].style, kMbOk | kMbIconExclamation);
    }
}

TEST_F(Messages, StartupMessageIsSilentWhenSilent) {
    sfxConfig.silent = 1;
    MessageBoxRecorder recorder;
    // Silence drops the box but not the result: the code still comes back to the caller.
    EXPECT_EQ(showStartupMessage(-1), -1);
    EXPECT_TRUE(recorder.boxes.empty());
}

// Text and exit code are chosen separately. 28118 and 28048 share the general "Fehler (%u) in %s."
// text, yet one gives 8 and the other 4. That text shows only the file name from ownPath.
TEST_F(Messages, RunErrorTextsAndExitCodes) {
    strcpy(sfxConfig.runCommand, "setup.exe");
    struct Case {
        uint32_t result;
        // One literal below is split after \xFC because the next letter, f, is a hexadecimal digit
        // and would be taken into the escape.
        const char* text;
        int exitCode;
    } cases[] = {
        {28001, "Abbruch durch Anwender.", 9},
        {28002, "Der Zugriff auf eine Datei wurde vom System verweigert.", 5},
        {28003, "Zu wenig Speicher.", 7},
        {28004, "Diskette oder Festplatte ist voll.", 6},
        {28007, "Die Datei 'setup.exe' konnte nicht ausgef\xFChrt werden.", 8},
        {28062, "Das Archiv ist mit einem Kennwort gesch\xFCtzt.", 8},
        {28063,
         "Pr\xFC"
         "fsummenfehler.",
         4},
        {28080, "Das Archiv enth\xE4lt ung\xFCltige Daten.", 4},
        {28082, "Das Archiv ist anscheinend kein g\xFCltiges Archiv.", 3},
        {28089, "Das Archiv ist anscheinend kein g\xFCltiges Archiv.", 3},
        {28118, "Fehler (28118) in installer.exe.", 8},
        {28048, "Fehler (28048) in installer.exe.", 4},
    };
    for (const auto& c : cases) {
        runResult = c.result;
        MessageBoxRecorder recorder;
        EXPECT_EQ(showRunErrorMessage(), c.exitCode) << c.result;
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].text, c.text);
        EXPECT_EQ(recorder.boxes[0].caption, "");  // the platform's default caption
        EXPECT_EQ(recorder.boxes[0].style, kMbOk);
    }
}

TEST_F(Messages, RunCommandNameIsItsFileNamePart) {
    strcpy(sfxConfig.runCommand, "bin\\setup.exe");
    runResult = 28007;
    MessageBoxRecorder recorder;
    showRunErrorMessage();
    // at(0) throws when no box was shown, which fails the test instead of reading outside the
    // vector.
    EXPECT_EQ(recorder.boxes.at(0).text,
              "Die Datei 'setup.exe' konnte nicht ausgef\xFChrt werden.");
}

// The result is 1 for OK or Yes and 0 for No, Cancel or a closed box. A style outside 0 to 2, such
// as 7, gives a plain OK box without an icon.
TEST_F(Messages, PreExtractMessageStylesAndAnswers) {
    strcpy(sfxConfig.messageText, "Vorher lesen");
    struct Case {
        uint32_t messageStyle;
        int answer;
        uint32_t style;
        int result;
    } cases[] = {{0, kIdOk, kMbOk | kMbIconInformation, 1},
                 {1, kIdYes, kMbYesNo | kMbIconQuestion, 1},
                 {1, kIdNo, kMbYesNo | kMbIconQuestion, 0},
                 {2, kIdOk, kMbOkCancel | kMbIconInformation, 1},
                 {2, kIdCancel, kMbOkCancel | kMbIconInformation, 0},
                 {7, kIdOk, kMbOk, 1},
                 {1, 0, kMbYesNo | kMbIconQuestion, 0}};  // box closed
    for (const auto& c : cases) {
        sfxConfig.messageStyle = c.messageStyle;
        // The recorder answers the box with this button, standing in for the user's click.
        MessageBoxRecorder recorder(c.answer);
        EXPECT_EQ(showPreExtractMessage(), c.result) << c.messageStyle << "/" << c.answer;
        ASSERT_EQ(recorder.boxes.size(), 1u);
        EXPECT_EQ(recorder.boxes[0].style, c.style);
        EXPECT_EQ(recorder.boxes[0].text, "Vorher lesen");
        EXPECT_EQ(recorder.boxes[0].caption, "Hinweis");
    }
    // The loop ran with an empty caption and got "Hinweis"; a caption of its own takes the place
    // of that default.
    strcpy(sfxConfig.messageCaption, "Eigener Titel");
    MessageBoxRecorder recorder;
    showPreExtractMessage();
    EXPECT_EQ(recorder.boxes.at(0).caption, "Eigener Titel");
}

}  // namespace
}  // namespace zbx

// Finding the payload block, reading its fields and deriving the settings.
#include "shell/payload_scan.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "launch/sfx_state.h"
#include "tests/shell/payload_builder.h"
#include "tests/support/test_support.h"
#include "ui/language_table.h"

namespace zbx {
namespace {

using namespace test;

// These three texts are written out here, so a change of wording in the scanner shows up as a
// failure.
const char kMissing[] = "Kann Metadaten nicht finden.\n\nCould not locate meta data.";
const char kLanguage[] =
    "Kann Metadaten f\xFCr Spracheinstellungen nicht finden.\n\nCould not locate meta data "
    "for language settings.";
const char kTempDenied[] =
    "Der Zugriff auf den Temp-Ordner wurde verweigert.\n\nCould not access temp directory.";

// Gives each test its own temp folder and its own program file, and records message boxes. The
// scanner works on globals and the environment, so TearDown has to put them back for the tests
// that follow.
class PayloadScan : public ::testing::Test {
  protected:
    ScratchFolder dir;
    std::string language = sourceFile("languages/de.txt");
    std::string savedTmp;
    MessageBoxRecorder boxes;

    void SetUp() override {
        const char* t = getenv("TMPDIR");
        // An empty TMPDIR is remembered in the same way as an unset one, and TearDown removes the
        // variable in both cases.
        savedTmp = t ? t : "";
        mkdir(dir.nativeChild("tmp").c_str(), 0700);
        // Points the scanner's temp files at an empty folder that belongs to the test, so
        // tempFolderEmpty can tell whether any were left behind.
        setenv("TMPDIR", dir.nativeChild("tmp").c_str(), 1);
        // payloadScan takes the file to read from this global; scan() writes its bytes under the
        // same name.
        strcpy(ownPath, dir.path("own.exe").c_str());
    }
    void TearDown() override {
        if (savedTmp.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", savedTmp.c_str(), 1);
        resetLanguageTable();
        memset(&sfxConfig, 0, sizeof sfxConfig);
        ownPath[0] = 0;
    }
    int scan(const std::string& file) {
        writeBytes(dir.nativeChild("own.exe"), file);
        return payloadScan();
    }
    int scanPayload(const PayloadFields& f, const std::string& archive = "") {
        return scan(programImage() + payloadBlock(language, f) + archive);
    }
    bool tempFolderEmpty() { return std::filesystem::is_empty(dir.nativeChild("tmp")); }
    std::string onlyBoxText() {
        EXPECT_EQ(boxes.boxes.size(), 1u);
        // The expectation above does not stop the test, so an empty list is handled here before
        // the first element is used.
        return boxes.boxes.empty() ? "" : boxes.boxes[0].text;
    }
};

TEST_F(PayloadScan, ReadsTheWrittenPayload) {
    PayloadFields f;
    // Longer than the other texts, to show that the fields after it are still found at the right
    // place.
    f.welcomeText = std::string(174, 'w');
    ASSERT_EQ(scanPayload(f, "archive bytes"), 0);
    EXPECT_EQ(sfxConfig.mode, 2u);
    EXPECT_EQ(sfxConfig.spare1, 2u);
    EXPECT_EQ(sfxConfig.spare2, 14656u);
    EXPECT_EQ(std::string(sfxConfig.welcomeText), f.welcomeText);
    EXPECT_STREQ(sfxConfig.runCommand, "setup.exe");
    EXPECT_STREQ(sfxConfig.waitProgram, "setup.exe");
    EXPECT_STREQ(runParameters, "");
    EXPECT_EQ(overwriteAll, 1u);
    EXPECT_EQ(verifyAtStart, 1u);
    EXPECT_EQ(messageFirst, 0u);
    EXPECT_STREQ(languageText(5), "&Installieren");
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(tempFolderEmpty()) << "the language file is deleted";
}

// Nearly every field gets a value of its own, so two fields read in the wrong order cannot go
// unnoticed.
TEST_F(PayloadScan, AllFieldsInOrder) {
    PayloadFields f;
    f.mode = 0;
    f.spare1 = 11;
    f.spare2 = 12;
    f.messageCaption = "Cap";
    f.messageText = "Msg";
    f.messageStyle = 2;
    f.aboutText = "About";
    f.extractFolder = "D:\\out";
    f.folderRunCommand = "go.exe";
    f.overwriteWithoutAsking = 0;
    f.silent = 0;
    f.welcomeText = "Hi";
    f.runCommand = "r.exe";
    f.waitProgram = "w.exe";
    f.spare3 = "s3";
    f.spare4 = 44;
    f.spare5 = 55;
    ASSERT_EQ(scanPayload(f), 0);
    const SfxConfig& c = sfxConfig;
    EXPECT_EQ(c.mode, 0u);
    EXPECT_EQ(c.spare1, 11u);
    EXPECT_EQ(c.spare2, 12u);
    EXPECT_STREQ(c.messageCaption, "Cap");
    EXPECT_STREQ(c.messageText, "Msg");
    EXPECT_EQ(c.messageStyle, 2u);
    EXPECT_STREQ(c.aboutText, "About");
    EXPECT_STREQ(c.extractFolder, "D:\\out");
    EXPECT_STREQ(c.folderRunCommand, "go.exe");
    EXPECT_STREQ(c.welcomeText, "Hi");
    EXPECT_STREQ(c.runCommand, "r.exe");
    EXPECT_STREQ(c.waitProgram, "w.exe");
    EXPECT_STREQ(c.spare3, "s3");
    EXPECT_EQ(c.spare4, 44u);
    EXPECT_EQ(c.spare5, 55u);
    // The same flag is 0 in the test above, which has mode 2 and no message text.
    EXPECT_EQ(messageFirst, 1u);
    EXPECT_EQ(overwriteAll, 0u);
}

TEST_F(PayloadScan, HeaderTestsTable) {
    PayloadFields good;
    good.runCommand = "good.exe";
    PayloadFields decoy;
    decoy.runCommand = "decoy.exe";
    std::string decoyFields = encodeFields(decoy);
    struct Case {
        const char* what;
        std::string before;  // bytes placed ahead of the good payload
        // True when the bytes in front are a complete payload that the scanner should use, false
        // when it should pass over them and find the good one behind.
        bool decoyWins;
    } cases[] = {
        {"version 4 skipped", payloadHeader(static_cast<uint32_t>(language.size()), 4) + language,
         false},
        {"version 6 accepted",
         payloadHeader(static_cast<uint32_t>(language.size()), 6) + language + decoyFields, true},
        {"size 0 skipped", payloadHeader(0) + language, false},
        {"size 65536 skipped", payloadHeader(65536) + language, false},
        {"wrong magic skipped", payloadHeader(static_cast<uint32_t>(language.size()), 5, 110797),
         false},
        {"lowest of two used", payloadBlock(language, decoy), true},
        {"marker cut short", "ZB5SF", false},
    };
    for (const auto& c : cases) {
        // Result 0 is required in the rejected cases too: a header that fails a test must not end
        // the search, as a usable one may follow.
        ASSERT_EQ(scan(programImage() + c.before + payloadBlock(language, good)), 0) << c.what;
        EXPECT_STREQ(sfxConfig.runCommand, c.decoyWins ? "decoy.exe" : "good.exe") << c.what;
    }
}

TEST_F(PayloadScan, LanguageSizeOf65535IsAccepted) {
    std::string big = language + ";";  // one long comment line fills it up
    // Cuts or fills the text to exactly 65535 bytes, the largest size accepted; the table above
    // has 65536 being skipped.
    big.resize(65535, 'x');
    ASSERT_EQ(big.size(), 65535u);
    PayloadFields f;
    f.runCommand = "big.exe";
    ASSERT_EQ(scan(programImage() + payloadHeader(65535) + big + encodeFields(f)), 0);
    EXPECT_STREQ(sfxConfig.runCommand, "big.exe");
}

TEST_F(PayloadScan, SmallFilesTable) {
    struct Case {
        size_t size;
        // The header takes 18 bytes: the marker's 6 and three numbers of 4. At 50018 bytes it is
        // complete but has no language text, and the payload counts as missing. One byte more
        // makes it a payload whose language text is rejected, so the code is -2.
        int code;
    } cases[] = {{0, -1}, {100, -1}, {50000, -1}, {50018, -1}, {50019, -2}};
    for (const auto& c : cases) {
        // All rows share one recorder, and onlyBoxText expects a single box for each.
        boxes.boxes.clear();
        // A header at 50,000 whose language text would need more bytes.
        std::string file = programImage() + payloadHeader(1) + "x";
        // Cuts the file to the row's size, for instance to nothing or to the middle of the program
        // image.
        file.resize(c.size);
        EXPECT_EQ(scan(file), c.code) << c.size;
        EXPECT_EQ(onlyBoxText(), c.code == -1 ? kMissing : kLanguage) << c.size;
        EXPECT_TRUE(tempFolderEmpty());
    }
}

TEST_F(PayloadScan, HeaderBeforeTheSearchStartIsNotSeen) {
    std::string file = programImage(100) + payloadBlock(language, PayloadFields());
    // The padding makes the file longer than 50000 bytes, so the header at 100 is missed because
    // of its position and not because the file is too short.
    file += std::string(60000, '\0');
    EXPECT_EQ(scan(file), -1);
    EXPECT_EQ(onlyBoxText(), kMissing);
}

TEST_F(PayloadScan, LastPositionOfTheScannedMegabyte) {
    // A header of 18 bytes and one byte of text placed here end exactly at 50000 + 1048576. One
    // position later they would reach past the scanned range.
    const size_t last = 50000 + 1048576 - 19;
    for (size_t at : {last, last + 1}) {
        boxes.boxes.clear();
        std::string file = programImage(at) + payloadBlock(language, PayloadFields());
        EXPECT_EQ(scan(file), at == last ? 0 : -1) << at;
    }
}

TEST_F(PayloadScan, DamagedLanguageText) {
    std::string damaged = language;
    size_t line = damaged.find("\r\n73=");
    ASSERT_NE(line, std::string::npos);
    // Removes entry 73 together with the line end before it. The search for the next line end
    // starts at line + 2 to get past the one just found.
    damaged.erase(line, damaged.find("\r\n", line + 2) - line);
    ASSERT_EQ(scan(programImage() + payloadBlock(damaged, PayloadFields())), -2);
    EXPECT_EQ(onlyBoxText(), kLanguage);
    EXPECT_EQ(boxes.boxes[0].caption, "Error");
    EXPECT_TRUE(tempFolderEmpty()) << "nothing is left behind after a rejection";
}

TEST_F(PayloadScan, NoPayload) {
    // Long enough for the search to run, but the image has no marker in it.
    EXPECT_EQ(scan(programImage(70000)), -1);
    EXPECT_EQ(onlyBoxText(), kMissing);
}

TEST_F(PayloadScan, UnopenableOwnFileIsAMissingPayload) {
    strcpy(ownPath, dir.path("does-not-exist.exe").c_str());
    // Calls payloadScan directly, because scan() would first write own.exe, which is not the file
    // ownPath names here.
    EXPECT_EQ(payloadScan(), -1);
    EXPECT_EQ(onlyBoxText(), kMissing);
}

TEST_F(PayloadScan, TempFolderNotAccessible) {
    writeBytes(dir.nativeChild("plainfile"), "x");
    // A path below a plain file can neither exist nor be created, so this fails whatever rights
    // the test runs with.
    setenv("TMPDIR", dir.nativeChild("plainfile/sub").c_str(), 1);
    EXPECT_EQ(scanPayload(PayloadFields()), 5);
    EXPECT_EQ(onlyBoxText(), kTempDenied);
}

TEST_F(PayloadScan, TextCountsAreClampedAndReadingGoesOn) {
    // Caption claims 300 bytes: 255 are read, the next field starts at byte 256.
    std::string fields = le32(2) + le32(2) + le32(14656);
    // The stored count is 300, but only 255 bytes follow before the next field. A reader that
    // skipped the full 300 would lose its place and get messageText wrong.
    fields += le32(300) + std::string(255, 'c');
    fields += le32(5) + "hello";  // messageText from byte 256 of the caption
    fields += le32(1);            // messageStyle
    PayloadFields rest;
    std::string tail = encodeFields(rest);
    // The 24 bytes left out are 12 for the three numbers, 8 for the counts of two empty texts and
    // 4 for messageStyle; all of these were written by hand above.
    fields += tail.substr(24);  // aboutText onwards: 3 numbers, 2 empty texts, 1 number
    ASSERT_EQ(scan(programImage() + payloadHeader(static_cast<uint32_t>(language.size())) +
                   language + fields),
              0);
    EXPECT_EQ(std::string(sfxConfig.messageCaption), std::string(255, 'c'));
    EXPECT_STREQ(sfxConfig.messageText, "hello");
    EXPECT_EQ(sfxConfig.messageStyle, 1u);
    EXPECT_STREQ(sfxConfig.runCommand, "setup.exe");
}

TEST_F(PayloadScan, MessageTextLimitIs4095) {
    PayloadFields f;
    f.messageText = std::string(5000, 'm');
    // Entry 4 is messageText. The 905 letters beyond the count are read as the fields that follow,
    // so only this text is checked.
    f.countOverride[4] = 4095;  // a count within the limit reads all of it
    std::string file = programImage() + payloadBlock(language, f);
    ASSERT_EQ(scan(file), 0);
    EXPECT_EQ(strlen(sfxConfig.messageText), 4095u);
    f.countOverride[4] = 5000;  // clamped: the rest is read as the next fields
    // After 4095 letters the reader stops, although the stored count says 5000. The next four
    // bytes are then taken as messageStyle, which gives 3.
    f.messageText = std::string(4095, 'm') + le32(3) + std::string(995, 'z');
    ASSERT_EQ(scan(programImage() + payloadBlock(language, f)), 0);
    EXPECT_EQ(strlen(sfxConfig.messageText), 4095u);
    EXPECT_EQ(sfxConfig.messageStyle, 3u);
}

TEST_F(PayloadScan, FieldsBeyondTheEndStayZero) {
    // The file ends after two of the 17 fields. That is no error: the scan still returns 0, and
    // the settings not reached keep their cleared values.
    std::string file = programImage() + payloadHeader(static_cast<uint32_t>(language.size())) +
                       language + le32(2) + le32(7);
    ASSERT_EQ(scan(file), 0);
    EXPECT_EQ(sfxConfig.mode, 2u);
    EXPECT_EQ(sfxConfig.spare1, 7u);
    EXPECT_EQ(sfxConfig.spare2, 0u);
    EXPECT_STREQ(sfxConfig.runCommand, "");
    EXPECT_EQ(sfxConfig.silent, 0u);
}

TEST_F(PayloadScan, SixteenMebibyteBoundary) {
    for (uint64_t size : {uint64_t{16777216}, uint64_t{16777217}}) {
        std::string file = programImage() + payloadBlock(language, PayloadFields());
        writeBytes(dir.nativeChild("own.exe"), file);
        // Extends the file with zero bytes to the exact size without building 16 MiB in memory.
        ASSERT_EQ(truncate(dir.nativeChild("own.exe").c_str(), static_cast<off_t>(size)), 0);
        ASSERT_EQ(payloadScan(), 0);
        // 16777216 bytes is the last size still verified at the start; a single byte more turns
        // the flag off.
        EXPECT_EQ(verifyAtStart, size == 16777216 ? 1u : 0u) << size;
    }
}

TEST_F(PayloadScan, ConfigurationIsClearedBeforeTheScan) {
    // Leaves old values in the globals. The scan below finds nothing, so only clearing at the
    // beginning can remove them.
    strcpy(sfxConfig.runCommand, "stale");
    strcpy(runParameters, "stale");
    overwriteAll = messageFirst = 1;
    EXPECT_EQ(scan(programImage(60000)), -1);
    EXPECT_STREQ(sfxConfig.runCommand, "");
    EXPECT_STREQ(runParameters, "");
    EXPECT_EQ(overwriteAll, 0u);
    EXPECT_EQ(messageFirst, 0u);
}

// One row: the fields as written to the payload, then the three strings expected after the split.
struct SplitCase {
    uint32_t mode;
    const char* runCommand;
    const char* waitProgram;
    const char* runAfter;
    const char* parameters;
    const char* waitAfter;
};

TEST_F(PayloadScan, RunCommandSplittingTable) {
    // In mode 2 the command is cut at its first bar and the rest becomes the parameters, so
    // a.exe|x|y gives a.exe and x|y. A bar in first place leaves the command whole, yet the text
    // behind it is still passed on. An empty wait program takes the command as it stands after the
    // cut. Blanks are kept, and mode 1 splits and copies nothing.
    const SplitCase cases[] = {
        {2, "setup.exe|/s /q", "", "setup.exe", "/s /q", "setup.exe"},
        {2, "|abc", "", "|abc", "abc", "|abc"},
        {2, "setup.exe", "", "setup.exe", "", "setup.exe"},
        {2, "a.exe|x|y", "", "a.exe", "x|y", "a.exe"},
        {2, "a.exe|x", "b.exe|y", "a.exe", "x", "b.exe"},
        {2, "a.exe", "|y", "a.exe", "", "|y"},
        {2, "a.exe | x ", "", "a.exe ", " x ", "a.exe "},
        {1, "a.exe|x", "", "a.exe|x", "", ""},
    };
    for (const auto& c : cases) {
        PayloadFields f;
        f.mode = c.mode;
        f.runCommand = c.runCommand;
        f.waitProgram = c.waitProgram;
        ASSERT_EQ(scanPayload(f), 0);
        EXPECT_STREQ(sfxConfig.runCommand, c.runAfter) << c.runCommand;
        EXPECT_STREQ(runParameters, c.parameters) << c.runCommand;
        EXPECT_STREQ(sfxConfig.waitProgram, c.waitAfter) << c.runCommand;
        EXPECT_EQ(overwriteAll, c.mode == 2 ? 1u : 0u);
    }
}

TEST_F(PayloadScan, ModeZeroDerivations) {
    struct Case {
        // Either of the first two flags is enough to turn overwriteAll on.
        uint32_t overwrite, silent, overwriteAll;
    } cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}};
    for (const auto& c : cases) {
        PayloadFields f;
        f.mode = 0;
        f.folderRunCommand = "run.exe|p q";
        f.overwriteWithoutAsking = c.overwrite;
        f.silent = c.silent;
        ASSERT_EQ(scanPayload(f), 0);
        // In mode 0 this command is the one that is split, and it supplies the parameters.
        EXPECT_STREQ(sfxConfig.folderRunCommand, "run.exe");
        EXPECT_STREQ(runParameters, "p q");
        EXPECT_STREQ(sfxConfig.runCommand, "setup.exe");  // not split in mode 0
        EXPECT_EQ(overwriteAll, c.overwriteAll);
        // No folder was given, so the one that holds own.exe is used.
        EXPECT_EQ(std::string(sfxConfig.extractFolder), dir.path());
    }
}

// Calls deriveSfxSettings without a scan, so paths in Windows form can be tried that do not exist
// on the test machine. For a file in a drive's root the backslash is kept, because C: alone means
// the current folder of that drive.
TEST(DerivedSettings, ExtractFolderFromTheOwnPath) {
    struct Case {
        const char* own;
        const char* folder;
    } cases[] = {{"C:\\tools\\x.exe", "C:\\tools"},
                 {"C:\\x.exe", "C:\\"},
                 {"\\\\srv\\share\\x.exe", "\\\\srv\\share"}};
    for (const auto& c : cases) {
        // Needed in each round, as a folder left from the row before would count as given and be
        // kept.
        memset(&sfxConfig, 0, sizeof sfxConfig);
        strcpy(ownPath, c.own);
        deriveSfxSettings(1000, 0);
        EXPECT_STREQ(sfxConfig.extractFolder, c.folder) << c.own;
    }
    memset(&sfxConfig, 0, sizeof sfxConfig);
    strcpy(sfxConfig.extractFolder, "E:\\given");
    // ownPath still holds the last row's value here, so this shows that a given folder wins over
    // the derived one.
    deriveSfxSettings(1000, 0);
    EXPECT_STREQ(sfxConfig.extractFolder, "E:\\given");
    // This test has no fixture to clean up after it, so it clears the globals itself.
    ownPath[0] = 0;
    memset(&sfxConfig, 0, sizeof sfxConfig);
}

}  // namespace
}  // namespace zbx

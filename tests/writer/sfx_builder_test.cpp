// The self-extractor builder: payload layout, settings, refusals, and that
// the output is reproducible.
#include "writer/sfx_builder.h"

#include "writer/sfx_run_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "decoders/crc32.h"
#include "tests/launch/launch_test_support.h"

namespace zbx {
namespace {

namespace fs = std::filesystem;
using launchtest::readFile;
using launchtest::Scratch;
using launchtest::writeFile;

// Reads a language text from the source tree instead of a copy, so the tests that use it follow
// the shipped file as it changes.
std::string sourceLanguage(const char* code) {
    return readFile(fs::path(ZOBRIX_SOURCE_DIR) / "languages" / (std::string(code) + ".txt"));
}

// An empty archive as the writer makes it: main header, end block.
std::string emptyArchive() {
    // Byte 5 holds 25, the length of this array, just as byte 5 of the end block below holds 7.
    // Bytes that are not listed are zero. A change to the array's size has to be carried into that
    // byte and into the 23 passed to the CRC.
    uint8_t header[25] = {0, 0, 'R', 0, 0, 25, 0, '-', 'z', 'b', 'r', '-', 11};
    // The checksum covers everything after its own two bytes, 25 - 2 = 23, so it has to be
    // computed once the rest is filled in. Only the low 16 bits are kept, low byte first.
    uint16_t crc = static_cast<uint16_t>(crc32Update(0xFFFFFFFFu, header + 2, 23));
    header[0] = static_cast<uint8_t>(crc);
    header[1] = static_cast<uint8_t>(crc >> 8);
    std::string out(reinterpret_cast<const char*>(header), sizeof header);
    // The length is passed explicitly because the block contains zero bytes, and a plain C string
    // would end at the first of them.
    out += std::string("\x3E\x2B\x53\x00\x00\x07\x00", 7);
    return out;
}

// Little-endian read that starts at the highest byte and shifts the others in below it: CE B0 01
// 00 gives 0x0001B0CE, which is 110798. The caller must make sure that four bytes exist at `at`.
uint32_t u32(const std::string& s, size_t at) {
    uint32_t v = 0;
    // The cast to uint8_t matters where char is signed: a byte such as CE would otherwise be
    // sign-extended and overwrite the bits already gathered.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return v;
}

// Reads the fields back in stored order: numbers as decimal text, texts as
// they are.
std::vector<std::string> readFields(const std::string& block, size_t& at) {
    // One flag per field in stored order, 1 for a text. The table has to match the encoder's order
    // exactly, because a single wrong flag makes every later field start at the wrong place.
    const bool isText[17] = {0, 0, 0, 1, 1, 0, 1, 1, 1, 0, 0, 1, 1, 1, 1, 0, 0};
    std::vector<std::string> out;
    for (bool text : isText) {
        // For a number this is the value itself, for a text the count of bytes that follow. "cap"
        // is stored as 3 and three bytes, so `at` moves on by 7. `at` is a reference and ends just
        // past the last field, which lets the caller check for leftover bytes.
        uint32_t v = u32(block, at);
        at += 4;
        if (!text) {
            out.push_back(std::to_string(v));
        } else {
            out.push_back(block.substr(at, v));
            at += v;
        }
    }
    return out;
}

TEST(SfxPayload, HeaderLanguageAndSeventeenFieldsInOrder) {
    SfxSettings s;
    s.messageCaption = "cap";
    s.messageText = "msg";
    s.messageStyle = 1;
    s.aboutText = "about";
    s.extractFolder = "C:\\x";
    s.folderRunCommand = "run.exe";
    s.overwriteWithoutAsking = 1;
    s.silent = 1;
    s.welcomeText = "hello";
    s.runCommand = "setup.exe|/q";
    s.waitProgram = "inst.exe";
    s.spare3 = "s3";
    s.spare4 = 4;
    s.spare5 = 5;
    std::vector<uint8_t> bytes = encodeSfxPayload(s, "LANG");
    std::string block(bytes.begin(), bytes.end());
    EXPECT_EQ(block.substr(0, 6), "ZB5SFX");
    // Fixed part of the block: 6 bytes of mark, then three 32-bit numbers at 6, 10 and 14. That
    // makes 18 bytes before the language text, the same 18 that the build tests add to reach the
    // fields.
    EXPECT_EQ(u32(block, 6), 110798u);
    EXPECT_EQ(u32(block, 10), 5u);
    // The third number is the length of the language text, so the fields start at 18 + 4 = 22.
    EXPECT_EQ(u32(block, 14), 4u);
    EXPECT_EQ(block.substr(18, 4), "LANG");
    size_t at = 22;
    // The first three values are not assigned above, so they show what the payload holds when the
    // caller leaves them alone. Numbers appear as decimal text because readFields returns them
    // that way.
    std::vector<std::string> expected = {
        "2", "2", "14656", "cap",          "msg",      "1",  "about", "C:\\x", "run.exe",
        "1", "1", "hello", "setup.exe|/q", "inst.exe", "s3", "4",     "5"};
    EXPECT_EQ(readFields(block, at), expected);
    // Ending exactly at the block's size shows that nothing is stored after the seventeenth field.
    EXPECT_EQ(at, block.size());
}

// One name and value pair with its outcome. `text` and `number` are pointers to members that say
// where the value must land. An accepted case sets one and leaves the other null, and a refused
// case leaves both null.
struct SettingCase {
    const char* name;
    const char* value;
    bool ok;
    std::string SfxSettings::*text;
    uint32_t SfxSettings::*number;
    const char* expected;
};

class SfxSettingNames : public ::testing::TestWithParam<SettingCase> {};

TEST_P(SfxSettingNames, SetByAnySpelling) {
    const SettingCase& c = GetParam();
    SfxSettings s;
    std::string error;
    ASSERT_EQ(setSfxSetting(s, c.name, c.value, error), c.ok) << c.name << ": " << error;
    // A refusal must come with a message. The return is needed because a refused case has no field
    // to compare.
    if (!c.ok) {
        EXPECT_FALSE(error.empty());
        return;
    }
    if (c.text) {
        EXPECT_EQ(s.*c.text, c.expected);
    }
    if (c.number) {
        EXPECT_EQ(std::to_string(s.*c.number), c.expected);
    }
}

// Names are matched across hyphens, underscores and capitals. Display texts arrive as UTF-8 and
// are stored in Windows-1252: C3 BC becomes FC and E2 82 AC becomes 80. The escape \n turns into
// CR LF. A path such as sub\new.exe must stay untouched, or its \n would become a line break.
// Numbers have to fit 32 bits, so 4294967295 passes while 4294967296 and -1 are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, SfxSettingNames,
    ::testing::Values(
        SettingCase{"run-command", "setup.exe|/s /q", true, &SfxSettings::runCommand, nullptr,
                    "setup.exe|/s /q"},
        SettingCase{"RUN_COMMAND", "a.exe", true, &SfxSettings::runCommand, nullptr, "a.exe"},
        SettingCase{"waitProgram", "b.exe", true, &SfxSettings::waitProgram, nullptr, "b.exe"},
        // Display texts take escapes, paths do not.
        SettingCase{"message-text", "one\\ntwo\\tend\\\\", true, &SfxSettings::messageText, nullptr,
                    "one\r\ntwo\tend\\"},
        SettingCase{"run-command", "sub\\new.exe", true, &SfxSettings::runCommand, nullptr,
                    "sub\\new.exe"},
        SettingCase{"welcome-text", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC", true,
                    &SfxSettings::welcomeText, nullptr, "gr\xFC\xDF \x80"},
        SettingCase{"about-text", "\xE2\x98\x83", false, nullptr, nullptr, ""},  // no 1252 form
        SettingCase{"about-text", "\xE2\x80\xA6\xC5\xB8", true, &SfxSettings::aboutText, nullptr,
                    "\x85\x9F"},
        // A C1 control stands where 1252 has no character: it has no 1252 form either.
        SettingCase{"about-text", "\xC2\x81", false, nullptr, nullptr, ""},
        SettingCase{"silent", "yes", true, nullptr, &SfxSettings::silent, "1"},
        SettingCase{"silent", "off", true, nullptr, &SfxSettings::silent, "0"},
        SettingCase{"silent", "maybe", false, nullptr, nullptr, ""},
        SettingCase{"message-style", "3", true, nullptr, &SfxSettings::messageStyle, "3"},
        SettingCase{"mode", "4294967295", true, nullptr, &SfxSettings::mode, "4294967295"},
        SettingCase{"mode", "4294967296", false, nullptr, nullptr, ""},
        SettingCase{"mode", "-1", false, nullptr, nullptr, ""},
        SettingCase{"spare5", "7", true, nullptr, &SfxSettings::spare5, "7"},
        SettingCase{"colour", "red", false, nullptr, nullptr, ""}));

TEST(SfxConfigFile, ReadsTheSfxSection) {
    Scratch scratch;
    fs::path config = scratch / "installer.ini";
    // Packs the tolerated forms into one file: a UTF-8 byte order mark, CR LF line ends, both
    // comment signs and blanks around names and values. Quotes around a whole value are removed
    // and protect its blanks, whereas quotes inside a value, as in the run command, are kept.
    writeFile(config,
              "\xEF\xBB\xBF; demo\r\n[sfx]\r\n"
              "runCommand = setup.exe|--record \"x y\"\r\n# comment\r\n"
              "  silent   =   1  \r\nwelcomeText = \"  Hi  \"\r\nlanguage = de\r\n");
    SfxSettings s;
    std::string language, error;
    ASSERT_TRUE(readSfxConfigFile(config.string(), s, language, error)) << error;
    EXPECT_EQ(s.runCommand, "setup.exe|--record \"x y\"");
    EXPECT_EQ(s.silent, 1u);
    EXPECT_EQ(s.welcomeText, "  Hi  ");
    // Records that the text was given explicitly. A build with untouched settings uses the
    // language's default welcome text instead.
    EXPECT_TRUE(s.welcomeTextSet);
    EXPECT_EQ(language, "de");
}

TEST(SfxConfigFile, ErrorsNameTheLine) {
    Scratch scratch;
    // Lines count from 1 and blank lines count too, which is why "noequals" after an empty line is
    // reported as :3:. Section names ignore case, so [SFX] repeats [sfx]. Duplicates are found by
    // setting and not by spelling, and the message quotes the name as written the second time.
    struct {
        const char* text;
        const char* fragment;
    } cases[] = {{"[sfx]\nsilent = sometimes\n", ":2:"},
                 {"[sfx]\n\nnoequals\n", ":3:"},
                 {"[sfx\n", ":1:"},
                 {"; only a comment\n", "no [sfx] section"},
                 {"runCommand = a.exe\n[sfx]\n", ":1: a setting before the [sfx] section"},
                 {"[sfx]\nfrobnicate = 1\n", "unknown setting"},
                 // A misspelt section would lose its settings without a word.
                 {"[sfx]\nsilent = 1\n[sfxx]\nmode = 2\n", ":3: unknown section [sfxx]"},
                 {"[other]\nrunCommand = wrong.exe\n[sfx]\n", ":1: unknown section [other]"},
                 {"[sfx]\n[SFX]\n", ":2: [sfx] given twice"},
                 // The same name in any spelling, the language line too.
                 {"[sfx]\nrunCommand = a.exe\nsilent = 1\nRUN_COMMAND = b.exe\n",
                  ":4: RUN_COMMAND is given twice (first on line 2)"},
                 {"[sfx]\nlanguage = de\nLanguage = en\n", ":3: Language is given twice"}};
    for (const auto& c : cases) {
        fs::path config = scratch / "bad.ini";
        writeFile(config, c.text);
        // Fresh settings for each case, so that nothing read from one bad file can influence the
        // next.
        SfxSettings s;
        std::string language, error;
        EXPECT_FALSE(readSfxConfigFile(config.string(), s, language, error)) << c.text;
        EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
    }
}

TEST(SfxConfigFile, ALanguageNameStaysAName) {
    Scratch scratch;
    fs::path config = scratch / "installer.ini";
    writeFile(config, "[sfx]\nlanguage = DE\n");
    SfxSettings s;
    std::string language, error;
    ASSERT_TRUE(readSfxConfigFile(config.string(), s, language, error)) << error;
    // The reader returns a bare name as typed, without adding the config's folder and without
    // changing its case. Matching it to a known language is left to resolveLanguageName.
    EXPECT_EQ(language, "DE");
}

TEST(SfxLanguageName, AnyCaseAndTheKnownOnesNamed) {
    const std::vector<std::string> known = {"de", "en"};
    struct {
        const char* given;
        // The expected result is the spelling from the known list, so "DE" gives "de". The "d"
        // case shows that a mere prefix of a known name is not enough.
        const char* name;  // null: refused
    } cases[] = {{"de", "de"}, {"DE", "de"}, {"En", "en"}, {"fr", nullptr}, {"d", nullptr}};
    for (const auto& c : cases) {
        std::string name, error;
        bool ok = resolveLanguageName(c.given, known, name, error);
        EXPECT_EQ(ok, c.name != nullptr) << c.given;
        if (c.name) {
            EXPECT_EQ(name, c.name);
        }
        if (!c.name) {
            // The message lists the known names in the order they were passed in.
            EXPECT_NE(error.find("the languages are de, en"), std::string::npos) << error;
        }
    }
    // A hyphen still leaves a name. With a slash or a dot, as in the next two lines, the value is
    // no longer one and is meant as a file.
    EXPECT_TRUE(isLanguageName("pt-BR"));
    EXPECT_FALSE(isLanguageName("texts/fr.txt"));
    EXPECT_FALSE(isLanguageName("fr.txt"));
}

TEST(SfxConfigFile, LanguageFileIsRelativeToTheConfig) {
    Scratch scratch;
    fs::path config = scratch / "sub" / "installer.ini";
    writeFile(config, "[sfx]\nlanguage = texts/fr.txt\n");
    SfxSettings s;
    std::string language, error;
    ASSERT_TRUE(readSfxConfigFile(config.string(), s, language, error)) << error;
    // The path is resolved against the folder of installer.ini and not the current directory, so
    // the result does not depend on where the tool is started.
    EXPECT_EQ(fs::path(language), scratch / "sub" / "texts" / "fr.txt");
}

// A text setting and the greatest length it may have. That length itself is still accepted.
struct LimitCase {
    std::string SfxSettings::*field;
    size_t limit;
};

TEST(SfxSettingsCheck, TextsBeyondTheirLimitAreRefused) {
    const LimitCase cases[] = {
        {&SfxSettings::messageCaption, 255}, {&SfxSettings::messageText, 4095},
        {&SfxSettings::aboutText, 255},      {&SfxSettings::welcomeText, 255},
        {&SfxSettings::extractFolder, 255},  {&SfxSettings::spare3, 255},
        {&SfxSettings::waitProgram, 255}};
    for (const LimitCase& c : cases) {
        SfxSettings s;
        std::string error;
        // Tests both sides of the limit: with 255, a text of 255 characters passes and the one
        // made by appending another 'a' fails. The message must state the limit so the user knows
        // how far to shorten the text.
        s.*c.field = std::string(c.limit, 'a');
        EXPECT_TRUE(validateSfxSettings(s, error)) << error;
        s.*c.field += 'a';
        EXPECT_FALSE(validateSfxSettings(s, error));
        EXPECT_NE(error.find(std::to_string(c.limit)), std::string::npos) << error;
    }
    SfxSettings s;
    std::string error;
    // 252 + 4 = 256 characters, one more than 255. It stands outside the table because a run
    // command has to name a program.
    s.runCommand = std::string(252, 'a') + ".exe";
    EXPECT_FALSE(validateSfxSettings(s, error));
}

TEST(SfxSettingsCheck, ProgramsStayInsideTheFolder) {
    // Only the part before the first bar is judged as a path, so "..\x" after the bar does no
    // harm. "bin\..\..\x.exe" goes down one level and up two, ending above the folder. Absolute,
    // drive and network paths are refused, as is an empty program, with or without parameters.
    struct {
        const char* command;
        bool ok;
    } cases[] = {{"setup.exe", true},
                 {"bin\\setup.exe|/q", true},
                 {"setup.exe|..\\x", true},  // parameters are not a path
                 {"..\\setup.exe", false},
                 {"bin\\..\\..\\x.exe", false},
                 {"C:\\Windows\\x.exe", false},
                 {"\\\\srv\\x.exe", false},
                 {"/bin/sh", false},
                 {"", false},
                 {"|/q", false}};
    for (const auto& c : cases) {
        SfxSettings s;
        s.runCommand = c.command;
        std::string error;
        EXPECT_EQ(validateSfxSettings(s, error), c.ok) << c.command << ": " << error;
    }
}

TEST(SfxRunCheck, RefusesWhatCouldOnlyFailAtRunTime) {
    // The starting facts for each case. The list holds the default run command, setup.exe, which
    // is why the "defaults" case passes.
    SfxArchiveFacts facts;
    facts.namesKnown = true;
    facts.fileNames = {"setup.exe", "bin\\helper.exe", "readme.txt"};
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing. Each one
        // changes only what its case is about.
        void (*change)(SfxSettings&, SfxArchiveFacts&);
        const char* fragment;  // null: accepted
    } cases[] = {
        {"defaults", [](SfxSettings&, SfxArchiveFacts&) {}, nullptr},
        {"program with parameters",
         [](SfxSettings& s, SfxArchiveFacts&) { s.runCommand = "setup.exe|/q"; }, nullptr},
        {"program in a folder, either slash",
         [](SfxSettings& s, SfxArchiveFacts&) { s.runCommand = "./bin/helper.exe"; }, nullptr},
        {"Win32 names ignore case",
         [](SfxSettings& s, SfxArchiveFacts&) { s.runCommand = "SETUP.EXE"; }, nullptr},
        {"POSIX names do not",
         [](SfxSettings& s, SfxArchiveFacts& f) {
             s.runCommand = "SETUP.EXE";
             // Comparison becomes case-sensitive, so SETUP.EXE no longer matches setup.exe. The
             // case before this one passes with the same command because the flag is still at its
             // default.
             f.windowsNames = false;
         },
         "runCommand 'SETUP.EXE' is not a file of the archive"},
        {"missing program",
         [](SfxSettings& s, SfxArchiveFacts&) { s.runCommand = "install.exe|/q"; },
         "runCommand 'install.exe' is not a file"},
        {"a folder is no program", [](SfxSettings& s, SfxArchiveFacts&) { s.runCommand = "bin"; },
         "runCommand 'bin'"},
        {"missing wait program",
         [](SfxSettings& s, SfxArchiveFacts&) { s.waitProgram = "other.exe"; },
         "waitProgram 'other.exe' is not a file"},
        {"names unknown: not checked",
         [](SfxSettings& s, SfxArchiveFacts& f) {
             s.runCommand = "install.exe";
             // Without a list of names there is nothing to compare with, so a program that would
             // otherwise be reported as missing is let through.
             f.namesKnown = false;
         },
         nullptr},
        {"mode 0 without parameters", [](SfxSettings& s, SfxArchiveFacts&) { s.mode = 0; },
         nullptr},
        {"mode 0 with parameters",
         [](SfxSettings& s, SfxArchiveFacts&) {
             // Mode 0 alone is allowed, as the case above shows. Only together with parameters
             // after the bar is it refused, since they are split off in mode 2 only.
             s.mode = 0;
             s.runCommand = "setup.exe|/q";
         },
         "splits off only in mode 2 (mode is 0)"},
        {"mode 1", [](SfxSettings& s, SfxArchiveFacts&) { s.mode = 1; },
         "mode 1 is outside its range"},
        {"mode 3", [](SfxSettings& s, SfxArchiveFacts&) { s.mode = 3; },
         "mode 3 is outside its range"},
        {"silent with a password",
         [](SfxSettings& s, SfxArchiveFacts& f) {
             // A silent run shows no dialog in which a password could be entered, so the two
             // conditions exclude each other. Either one alone is accepted.
             s.silent = 1;
             f.needsPassword = true;
         },
         "silent is set but the archive needs a password"},
        {"a password with a dialog",
         [](SfxSettings&, SfxArchiveFacts& f) { f.needsPassword = true; }, nullptr},
    };
    for (const Case& c : cases) {
        SfxSettings s;
        // A wait program that is in the archive keeps the other cases from failing on that
        // setting. It must be set before c.change runs, because the "missing wait program" case
        // overwrites it.
        s.waitProgram = "setup.exe";
        SfxArchiveFacts f = facts;
        c.change(s, f);
        std::string error;
        bool ok = checkSfxRunSettings(s, f, error);
        EXPECT_EQ(ok, c.fragment == nullptr) << c.what << ": " << error;
        if (c.fragment) {
            EXPECT_NE(error.find(c.fragment), std::string::npos) << c.what << ": " << error;
        }
    }
}

TEST(SfxLanguage, ShippedTextsPassAndDamagedOnesAreRefused) {
    std::string error;
    for (const char* code : {"de", "en"}) {
        std::string text = sourceLanguage(code);
        ASSERT_FALSE(text.empty()) << code;
        EXPECT_TRUE(validateLanguageText(text, error)) << code << ": " << error;
    }
    std::string good = sourceLanguage("en");
    // The size limits are tested from outside: 0 bytes is one too few and 65536 one too many. The
    // third text has an acceptable size but lacks the description.
    struct {
        std::string text;
        const char* fragment;
    } cases[] = {
        {"", "1 to 65535"},
        {std::string(65536, ' '), "1 to 65535"},
        {"[data]\r\n0=Ok\r\n", "description"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(validateLanguageText(c.text, error));
        EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
    }
    // Drop text 73, then break text 34's four %s.
    size_t at = good.find("\n73");
    ASSERT_NE(at, std::string::npos);
    std::string without73 = good.substr(0, at + 1) + good.substr(good.find('\n', at + 1) + 1);
    EXPECT_FALSE(validateLanguageText(without73, error));
    EXPECT_NE(error.find("73"), std::string::npos) << error;
    size_t t34 = good.find("\n34");
    ASSERT_NE(t34, std::string::npos);
    std::string broken = good;
    size_t s = broken.find("%s", t34);
    broken.replace(s, 2, "%d");
    EXPECT_FALSE(validateLanguageText(broken, error));
    EXPECT_NE(error.find("34"), std::string::npos) << error;
}

class SfxBuild : public ::testing::Test {
  protected:
    // Rewrites the files as well as the request, so calling it again inside a test undoes whatever
    // a case did to either. `report` and `error` keep their last contents.
    void SetUp() override {
        request = SfxBuildRequest();
        request.stubPath = (scratch / "stub.bin").string();
        request.archivePath = (scratch / "archive.zbr").string();
        request.outputPath = (scratch / "out.exe").string();
        request.languageText = sourceLanguage("en");
        request.languageCode = "en";
        // Shorter than 50000 bytes, so a build from the untouched fixture has to pad the stub.
        writeFile(request.stubPath, std::string(30000, 'S'));
        writeFile(request.archivePath, emptyArchive());
    }
    Scratch scratch;
    SfxBuildRequest request;
    SfxBuildReport report;
    std::string error;
};

TEST_F(SfxBuild, PadsTheStubAndPutsTheArchiveAfterThePayload) {
    ASSERT_TRUE(buildSfx(request, report, error)) << error;
    std::string out = readFile(request.outputPath);
    EXPECT_EQ(report.payloadOffset, 50000u);
    EXPECT_EQ(out.substr(0, 30000), std::string(30000, 'S'));
    // 30000 bytes of stub and 20000 zero bytes bring the payload to offset 50000.
    EXPECT_EQ(out.substr(30000, 20000), std::string(20000, '\0'));
    EXPECT_EQ(out.substr(50000, 6), "ZB5SFX");
    // The two offsets agree because the archive file starts directly with its main header. The
    // next check also shows that nothing is written after the archive.
    EXPECT_EQ(report.archiveOffset, report.mainHeaderOffset);
    EXPECT_EQ(out.substr(report.archiveOffset), emptyArchive());
    EXPECT_EQ(report.outputSize, out.size());
    // Defaults: the language's welcome text and the run command's program as
    // the wait program.
    size_t at = 50000 + 18 + request.languageText.size();
    std::vector<std::string> fields = readFields(out, at);
    EXPECT_EQ(fields[11], defaultWelcomeText("en"));
    EXPECT_EQ(fields[12], "setup.exe");
    EXPECT_EQ(fields[13], "setup.exe");
    // The .zobrix-part file must not be left beside the output after a successful build.
    EXPECT_FALSE(fs::exists(request.outputPath + ".zobrix-part"));
}

TEST_F(SfxBuild, WaitProgramDefaultsToTheProgramPartOfTheRunCommand) {
    request.settings.runCommand = "bin\\install.exe|/s /q";
    ASSERT_TRUE(buildSfx(request, report, error)) << error;
    std::string out = readFile(request.outputPath);
    size_t at = 50000 + 18 + request.languageText.size();
    std::vector<std::string> fields = readFields(out, at);
    EXPECT_EQ(fields[12], "bin\\install.exe|/s /q");
    // Only the text before the bar is taken over, folder included. The run command itself is
    // stored with its parameters.
    EXPECT_EQ(fields[13], "bin\\install.exe");
}

TEST_F(SfxBuild, AStubLongerThan50000KeepsItsLength) {
    writeFile(request.stubPath, std::string(87041, 'S'));
    ASSERT_TRUE(buildSfx(request, report, error)) << error;
    // 50000 is a minimum and not a step size: a longer stub is neither padded nor rounded, and the
    // payload follows it at once.
    EXPECT_EQ(report.payloadOffset, 87041u);
}

TEST_F(SfxBuild, IsByteForByteReproducible) {
    ASSERT_TRUE(buildSfx(request, report, error)) << error;
    std::string first = readFile(request.outputPath);
    // The second build writes to the same path, so it also shows that an existing output is
    // replaced. Anything that varies between runs, such as the time, must stay out of the file.
    ASSERT_TRUE(buildSfx(request, report, error)) << error;
    EXPECT_EQ(readFile(request.outputPath), first);
}

TEST_F(SfxBuild, RefusesAMainHeaderPastTheFirst256KiB) {
    ASSERT_TRUE(buildSfx(request, report, error)) << error;
    // The distance from payload to archive does not depend on the stub, so one ordinary build is
    // enough to calculate the stub lengths below.
    uint64_t payload = report.archiveOffset - report.payloadOffset;
    // The last start the engine's scan accepts is 262,144 - 25.
    writeFile(request.stubPath, std::string(262144 - 25 - payload, 'S'));
    ASSERT_TRUE(buildSfx(request, report, error)) << error;
    EXPECT_EQ(report.mainHeaderOffset, 262144u - 25);
    // Removes the output of the successful build. Otherwise the last check would find that file
    // and could not tell whether the refused build had written one.
    fs::remove(request.outputPath);
    writeFile(request.stubPath, std::string(262144 - 25 - payload + 1, 'S'));
    EXPECT_FALSE(buildSfx(request, report, error));
    EXPECT_NE(error.find("256 KiB"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(request.outputPath));
}

TEST_F(SfxBuild, RefusesWhatTheStubCouldNotRead) {
    struct {
        const char* what;
        void (*change)(SfxBuildRequest&);
        const char* fragment;
    } cases[] = {
        {"long text", [](SfxBuildRequest& r) { r.settings.aboutText = std::string(256, 'x'); },
         "255"},
        {"bad language", [](SfxBuildRequest& r) { r.languageText = "[data]\r\n"; }, "description"},
        {"no archive", [](SfxBuildRequest& r) { writeFile(r.archivePath, "not an archive"); },
         "no archive"},
        {"stub with payload",
         [](SfxBuildRequest& r) {
             // A complete payload behind 60000 bytes of stub, as in a stub that has already been
             // built into an extractor. The builder has to look for the mark itself, since it does
             // not stand at a fixed place.
             std::vector<uint8_t> p = encodeSfxPayload(SfxSettings(), r.languageText);
             writeFile(r.stubPath, std::string(60000, 'S') + std::string(p.begin(), p.end()));
         },
         "already carries"},
        {"missing stub", [](SfxBuildRequest& r) { r.stubPath += ".missing"; }, "cannot open"},
    };
    for (const auto& c : cases) {
        // Needed for every case because some change files on disk and not just the request: the
        // "no archive" case, for one, overwrites the archive.
        SetUp();
        c.change(request);
        EXPECT_FALSE(buildSfx(request, report, error)) << c.what;
        EXPECT_NE(error.find(c.fragment), std::string::npos) << c.what << ": " << error;
        EXPECT_FALSE(fs::exists(request.outputPath)) << c.what;
    }
}

TEST(SfxMainHeader, FoundOnlyWithTypeSizeAndCrc) {
    std::string a = emptyArchive();
    std::vector<uint8_t> bytes(a.begin(), a.end());
    // The result is the header's offset, with 0 as a valid hit and -1 for none, so callers must
    // not treat it as a truth value.
    EXPECT_EQ(findMainHeader(bytes), 0);
    std::vector<uint8_t> shifted(100 + bytes.size(), 0);
    std::copy(bytes.begin(), bytes.end(), shifted.begin() + 100);
    EXPECT_EQ(findMainHeader(shifted), 100);
    std::vector<uint8_t> badCrc = shifted;
    // Changes one bit of the stored checksum and leaves the header's other bytes intact, so the
    // checksum alone causes the refusal.
    badCrc[100] ^= 1;
    EXPECT_EQ(findMainHeader(badCrc), -1);
    std::vector<uint8_t> justSignature(64, 0);
    // Seven filler bytes put the signature at offset 7, where a header starting at 0 would have
    // it. The bytes for type and size hold 'x', so the signature alone must not count. Copying 12
    // bytes leaves out the string's terminator.
    memcpy(justSignature.data(), "xxxxxxx-zbr-", 12);
    EXPECT_EQ(findMainHeader(justSignature), -1);
}

}  // namespace
}  // namespace zbx

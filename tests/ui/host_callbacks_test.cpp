// The host callbacks' decisions with scripted answers in place of the dialogs.
#include "ui/host_callbacks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "launch/sfx_state.h"
#include "ui/language_table.h"
#include "ui/prompts.h"

namespace zbx {
namespace {

// One scripted answer: the result of the prompt and the text typed.
struct Answer {
    int result;
    std::string typed;
};

struct Script {
    std::deque<Answer> answers;
    std::vector<std::string> shown;  // file name, message or folder each prompt showed
    std::vector<std::string> events;
    int overwriteAnswer = kOverwriteReplace;
    int overwriteAsked = 0;
};
Script script;

int answer(const char* shown, char* out272) {
    script.shown.push_back(shown);
    if (script.answers.empty()) ADD_FAILURE() << "unexpected prompt for " << shown;
    Answer a = script.answers.empty() ? Answer{0, ""} : script.answers.front();
    if (!script.answers.empty()) script.answers.pop_front();
    if (a.result) std::snprintf(out272, kPathSize, "%s", a.typed.c_str());
    return a.result;
}

int entryPassword(const char* fileName, char* out) {
    return answer(fileName, out);
}
int archivePassword(const char* fileName, char* out) {
    return answer(fileName, out);
}
int newMedium(const char* message, char* folder) {
    script.events.push_back(std::string("folder ") + folder);
    return answer(message, folder);
}
int overwrite(const FindRecord*, const FindRecord*) {
    ++script.overwriteAsked;
    return script.overwriteAnswer;
}
void progress(uint32_t percent, const char* text) {
    script.events.push_back("progress " + std::to_string(percent) + " " + text);
}
void pump() {
    script.events.push_back("pump");
}

const HostPrompts scripted = {&entryPassword, &archivePassword, &newMedium,
                              &overwrite,     &progress,        &pump};

class HostCallbacksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        script = Script{};
        cancelRequested = 0;
        overwriteAll = 0;
        archivePasswordKnown = 0;
        session = HostSession{&scripted, {}, {}, {}};
        resetLanguageTable();
        ASSERT_EQ(loadLanguageTable((std::string(ZOBRIX_SOURCE_DIR) + "/languages/en.txt").c_str()),
                  1);
    }
    void TearDown() override {
        EXPECT_TRUE(script.answers.empty()) << "answers left unused";
        cancelRequested = 0;
        overwriteAll = 0;
        archivePasswordKnown = 0;
    }
    HostSession session;
};

// The engine asks for an entry's password with the one it used so far.
struct PasswordStep {
    const char* previous;
    std::vector<Answer> answers;  // the dialog is shown once per answer
    int result;
    const char* given;
};

TEST_F(HostCallbacksTest, EntryPasswordIsRememberedUntilItFails) {
    const PasswordStep steps[] = {
        {"", {{1, "secret"}}, 1, "secret"},      // first encrypted entry: asked
        {"", {}, 1, "secret"},                   // the next one gets it without a question
        {"secret", {{1, "right"}}, 1, "right"},  // it failed: asked again
        {"", {}, 1, "right"},
        {"right", {{0, ""}}, 0, ""},       // cancelled
        {"", {{1, "again"}}, 1, "again"},  // nothing remembered after a cancel
    };
    for (const PasswordStep& step : steps) {
        script.answers.assign(step.answers.begin(), step.answers.end());
        char out[kPathSize] = "";
        EXPECT_EQ(hostFilePassword(session, step.previous, out, "\\docs\\manual.pdf"), step.result)
            << step.previous;
        if (step.result) {
            EXPECT_STREQ(out, step.given);
        }
        EXPECT_TRUE(script.answers.empty());
    }
    // Every question named the entry's file, without its folder.
    ASSERT_EQ(script.shown.size(), 4u);
    for (const std::string& s : script.shown) EXPECT_EQ(s, "manual.pdf");
}

TEST_F(HostCallbacksTest, LongPasswordsReachTheEngineCutAndAreAskedAgainWhenTheyFail) {
    std::string typed(271, 'p');
    std::string cut(249, 'p');
    script.answers = {{1, typed}};
    char out[kPathSize];
    std::memset(out, 'x', sizeof out);
    ASSERT_EQ(hostFilePassword(session, "", out, "a.bin"), 1);
    EXPECT_EQ(std::string(out), cut);
    EXPECT_EQ(out[250], 'x');  // 250 bytes with the terminator, nothing beyond
    // The engine comes back with what it was given: that is the failed one,
    // so the user is asked instead of being handed the same password forever.
    script.answers = {{1, "short"}};
    ASSERT_EQ(hostFilePassword(session, cut.c_str(), out, "a.bin"), 1);
    EXPECT_STREQ(out, "short");
}

TEST_F(HostCallbacksTest, ArchivePasswordIsAskedUntilTheArchiveIsKnown) {
    char out[kPathSize] = "";
    script.answers = {{1, "wrong"}, {1, "dir-key"}};
    EXPECT_EQ(hostArchivePassword(session, out, "C:\\Users\\x\\setup.exe"), 1);
    EXPECT_STREQ(out, "wrong");
    EXPECT_EQ(hostArchivePassword(session, out, "C:\\Users\\x\\setup.exe"), 1);
    EXPECT_STREQ(out, "dir-key");
    EXPECT_EQ(script.shown, (std::vector<std::string>{"setup.exe", "setup.exe"}));
    archivePasswordKnown = 1;  // the pass opened the archive with it
    std::memset(out, 0, sizeof out);
    EXPECT_EQ(hostArchivePassword(session, out, "C:\\Users\\x\\setup.exe"), 1);
    EXPECT_STREQ(out, "dir-key");
    EXPECT_EQ(script.shown.size(), 2u);

    archivePasswordKnown = 0;
    script.answers = {{0, ""}};
    EXPECT_EQ(hostArchivePassword(session, out, "setup.exe"), 0);
}

TEST_F(HostCallbacksTest, CancelStopsEveryRoutineWithoutAQuestion) {
    cancelRequested = 1;
    char out[kPathSize] = "";
    char path[kPathSize] = "A:\\data.z02";
    FindRecord record{};
    EXPECT_EQ(hostEntry(session, "\\a.txt"), 0);
    EXPECT_EQ(hostFilePassword(session, "", out, "a.txt"), 0);
    EXPECT_EQ(hostArchivePassword(session, out, "setup.exe"), 0);
    EXPECT_EQ(hostProgress(session, 50), 0);
    EXPECT_EQ(hostOverwrite(session, &record, &record), 2);
    EXPECT_EQ(hostNewVolume(session, path, 2), 0);
    EXPECT_STREQ(path, "A:\\data.z02");
    EXPECT_TRUE(script.shown.empty());
    EXPECT_TRUE(script.events.empty());
    EXPECT_EQ(script.overwriteAsked, 0);
}

TEST_F(HostCallbacksTest, OverwriteAnswers) {
    struct Case {
        int button;
        int result;
        uint32_t overwriteAllAfter;
    };
    const Case cases[] = {
        {kOverwriteReplace, 0, 0},
        {kOverwriteReplaceAll, 0, 1},
        {kOverwriteSkip, 1, 0},
        {kOverwriteCancel, 2, 0},
        {-1, 2, 0},  // the dialog could not be shown
    };
    FindRecord existing{}, entry{};
    for (const Case& c : cases) {
        overwriteAll = 0;
        script.overwriteAnswer = c.button;
        EXPECT_EQ(hostOverwrite(session, &existing, &entry), c.result) << c.button;
        EXPECT_EQ(overwriteAll, c.overwriteAllAfter) << c.button;
    }
    // After "replace all" nothing more is asked.
    script.overwriteAsked = 0;
    overwriteAll = 1;
    EXPECT_EQ(hostOverwrite(session, &existing, &entry), 0);
    EXPECT_EQ(script.overwriteAsked, 0);
}

TEST_F(HostCallbacksTest, NewMediumFolders) {
    struct Case {
        const char* typed;
        const char* path;
    };
    const Case cases[] = {
        {"a", "a:\\"},  // a drive letter becomes its root
        {"A:", "A:\\"},
        {"", "D:\\setup\\"},             // an empty field is the proposed folder
        {"D:\\setup\\", "D:\\setup\\"},  // unchanged: the same place again
        {"d:\\SETUP\\", "d:\\SETUP\\"},  // the same without regard to case
        {"D:\\disk2", "D:\\disk2"},      // the engine adds the backslash and the name
        {"ab", "ab\\"},
    };
    for (const Case& c : cases) {
        char path[kPathSize] = "D:\\setup\\data.z03";
        script.answers = {{1, c.typed}};
        script.events.clear();
        EXPECT_EQ(hostNewVolume(session, path, 3), 1) << c.typed;
        EXPECT_STREQ(path, c.path) << c.typed;
        // Messages are pumped first, and the dialog starts at the proposed folder.
        EXPECT_EQ(script.events, (std::vector<std::string>{"pump", "folder D:\\setup\\"}));
    }
    // Text 28 with the medium number and the proposed folder.
    const std::string text = languageText(28);
    const size_t number = text.find("%u"), folder = text.find("%s");
    ASSERT_LT(number, folder);
    ASSERT_NE(folder, std::string::npos);
    EXPECT_EQ(script.shown.back(), text.substr(0, number) + "3" +
                                       text.substr(number + 2, folder - number - 2) +
                                       "D:\\setup\\" + text.substr(folder + 2));

    char path[kPathSize] = "D:\\setup\\data.z03";
    script.answers = {{0, ""}};
    EXPECT_EQ(hostNewVolume(session, path, 3), 0);
    EXPECT_STREQ(path, "D:\\setup\\data.z03");
}

TEST_F(HostCallbacksTest, NewMediumTextTakesOnlyItsArguments) {
    // A language text with more placeholders than arguments leaves them empty.
    resetLanguageTable();
    std::string file = std::string(ZOBRIX_BINARY_DIR) + "/ui_unit_language.txt";
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fprintf(f, "[description]\r\n0=Test\r\n[data]\r\n");
    for (int n = 0; n < 74; ++n) {
        if (n == 28)
            std::fprintf(f, "28=disk %%u in %%s %%s %%s %%n %%s\r\n");
        else if (n == 34)
            std::fprintf(f, "34=%%s %%s %%s %%s\r\n");
        else
            std::fprintf(f, "%d=text %d\r\n", n, n);
    }
    std::fclose(f);
    ASSERT_EQ(loadLanguageTable(file.c_str()), 1);
    char path[kPathSize] = "E:\\data.z02";
    script.answers = {{1, ""}};
    EXPECT_EQ(hostNewVolume(session, path, 2), 1);
    EXPECT_EQ(script.shown.back(), "disk 2 in E:\\   %n ");
    std::remove(file.c_str());
}

TEST_F(HostCallbacksTest, ProgressShowsTheEntryBetweenTwoPumps) {
    EXPECT_EQ(hostEntry(session, "\\bin\\tools\\setup.exe"), 1);
    EXPECT_STREQ(session.currentEntryName, "setup.exe");
    EXPECT_EQ(hostProgress(session, 42), 1);
    EXPECT_EQ(script.events, (std::vector<std::string>{"pump", "progress 42 setup.exe", "pump"}));
}

}  // namespace
}  // namespace zbx

// The message texts by number (0 to 73), read from the payload's language
// text, and the message boxes built from them.
#pragma once

namespace zbx {

constexpr int kLanguageTextCount = 74;

int loadLanguageTable(const char* path);  // 1 ok, 0 rejected
const char* languageText(int number);     // 0..73; "" when not loaded
// Frees the texts (tests load several tables in one process).
void resetLanguageTable();

int showStartupMessage(int code);  // returns code
int showRunErrorMessage();         // returns the exit code for runResult
// The entry the engine is at (null: none), named by the run's error message
// when creating, writing or checking a file failed.
void noteEntryInWork(const char* backslashName);
int showPreExtractMessage();  // 1 go on, 0 stop

}  // namespace zbx

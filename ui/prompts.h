// The prompts of the installer as each platform shows them: Win32 dialogs
// from the program's resources, or questions on the terminal.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace zbx {

// 1 OK (typed text in out272, possibly empty), 0 cancelled.
int promptEntryPassword(const char* fileName, char* out272);
int promptArchivePassword(const char* fileName, char* out272);
// message is formatted already; folder272 holds the proposed folder in, the
// typed one out. 1 OK, 0 cancelled.
int promptNewMedium(const char* message, char* folder272);
// Answers with the pressed button: kOverwriteReplace, kOverwriteReplaceAll,
// kOverwriteSkip or kOverwriteCancel.
enum : int {
    kOverwriteReplace = 1,
    kOverwriteCancel = 2,
    kOverwriteSkip = 7,
    kOverwriteReplaceAll = 1108,
};
int promptOverwrite(const FindRecord* existing, const FindRecord* entry);
// Feeds the progress display with the percentage and the entry's name.
void showProgress(uint32_t percent, const char* text);
// The signature dialog: 1 OK, 2 Escape.
int showSignatureText(const char* text);
// The signing time (FILETIME, UTC) as the user's long date and time.
void formatSigningTimeForUser(uint64_t fileTimeUtc, char* date272, char* time272);

}  // namespace zbx

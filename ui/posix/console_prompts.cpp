// The prompts of the console host: passwords without echo, the next medium,
// the overwrite question and the signature text.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/engine_types.h"
#include "files/shared_helpers.h"
#include "ui/language_table.h"
#include "ui/message_formatter.h"
#include "ui/messages.h"
#include "ui/posix/terminal.h"
#include "ui/prompts.h"

namespace zbx {

extern int consoleDialogActive;

namespace {

// Set while the cursor still stands on a drawn progress bar, which is written without a line end.
int progressLineOpen = 0;

constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

// FILETIME counts steps of 100 ns from 1601, time_t counts seconds from 1970. 116444736010000000
// is 10000000 steps past the epoch and gives 1. Earlier times are refused first, because the
// unsigned subtraction would wrap to a huge value.
bool toLocalTime(uint64_t fileTimeUtc, struct tm* out) {
    if (fileTimeUtc < kUnixEpochAsFileTime) return false;
    time_t t = static_cast<time_t>((fileTimeUtc - kUnixEpochAsFileTime) / 10000000ull);
    return localtime_r(&t, out) != nullptr;
}

// Names come from the archive: control characters in them would reach the
// terminal as commands, so they are shown as '?'.
void printableName(const char* name, char* out, size_t size) {
    strCopy(out, size, name ? name : "");
    // The cast matters where char is signed: bytes from 0x80 up, such as accented letters of the
    // ANSI code page, would be negative there and turn into '?'.
    for (char* p = out; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) *p = '?';
}

// out must hold kPathSize bytes. Returns 0 without a terminal or at end of input; an empty line
// still counts as an answer and returns 1.
int askPassword(int textNumber, const char* fileName, char* out) {
    if (!terminalAvailable()) return 0;
    char name[kPathSize];
    printableName(fileName, name, sizeof name);
    char text[544];
    TextArg args[] = {textArg(name)};
    formatText(text, sizeof text, languageText(textNumber), args, 1);
    terminalWrite("\n");
    terminalWrite(languageText(23));
    terminalWrite("\n");
    terminalWrite(text);
    terminalWrite("\n");
    char prompt[544];
    std::snprintf(prompt, sizeof prompt, "%s: ", languageText(26));
    // The prompt is handed over instead of written here, since terminalReadLine has to switch echo
    // off before it appears.
    return terminalReadLine(out, kPathSize, 0, prompt);
}

void sizeAndDateLine(const FindRecord& record, char* out, size_t size) {
    char date[100] = "", time[100] = "";
    struct tm local;
    // When the time cannot be converted, date and time stay empty and the line is still built with
    // the size.
    if (toLocalTime(record.writeTime, &local)) {
        strftime(date, sizeof date, "%x", &local);
        strftime(time, sizeof time, "%H:%M:%S", &local);
    }
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 0 give 4294967296. sizeLineFor supplies both the number to show and the text
    // that goes with it.
    SizeLine line = sizeLineFor((uint64_t(record.sizeHigh) << 32) | record.sizeLow);
    char number[24];
    strPrint(number, sizeof number, "%ld", static_cast<long>(line.shown));
    const char* arguments[3] = {date, time, number};
    formatMessageInserts(languageText(line.textNumber), arguments, 3, out, size);
}

}  // namespace

int promptEntryPassword(const char* fileName, char* out) {
    return askPassword(24, fileName, out);
}

int promptArchivePassword(const char* fileName, char* out) {
    return askPassword(25, fileName, out);
}

// folder is shown in brackets as the proposal. An empty line accepts it, and a failed read leaves
// it untouched.
int promptNewMedium(const char* message, char* folder) {
    if (!terminalAvailable()) return 0;
    terminalWrite("\n");
    terminalWrite(languageText(27));
    terminalWrite("\n");
    terminalWrite(message);
    terminalWrite("\n[");
    terminalWrite(folder);
    terminalWrite("] ");
    char typed[kPathSize];
    if (!terminalReadLine(typed, sizeof typed, 1)) return 0;
    if (typed[0]) strCopy(folder, kPathSize, typed);
    return 1;
}

int promptOverwrite(const FindRecord* existing, const FindRecord* entry) {
    // Without a terminal the question is closed unanswered, which cancels.
    if (!terminalAvailable()) return kOverwriteCancel;
    // One buffer serves the question and both detail lines, so each must be written out before the
    // next is formatted.
    char line[260];
    char shownName[kPathSize];
    printableName(existing->name, shownName, sizeof shownName);
    const char* name[1] = {shownName};
    terminalWrite("\n");
    terminalWrite(languageText(16));
    terminalWrite("\n");
    formatMessageInserts(languageText(17), name, 1, line, sizeof line);
    terminalWrite(line);
    terminalWrite("\n");
    terminalWrite(languageText(18));
    terminalWrite("\n    ");
    sizeAndDateLine(*existing, line, sizeof line);
    terminalWrite(line);
    terminalWrite("\n");
    terminalWrite(languageText(19));
    terminalWrite("\n    ");
    sizeAndDateLine(*entry, line, sizeof line);
    terminalWrite(line);
    terminalWrite("\n");
    // The position of a label decides the case below: terminalChoice answers 1 to 4, not the
    // kOverwrite values. End of input answers 0 and falls to default, the same as choosing the
    // fourth label.
    const char* labels[4] = {languageText(0), languageText(22), languageText(2), languageText(3)};
    switch (terminalChoice(labels, 4)) {
        case 1:
            return kOverwriteReplace;
        case 2:
            return kOverwriteReplaceAll;
        case 3:
            return kOverwriteSkip;
        default:
            return kOverwriteCancel;
    }
}

void showProgress(uint32_t percent, const char* text) {
    if (!consoleDialogActive || !isatty(STDERR_FILENO)) return;
    // 101 lies above the normal range of percentages, so a first call with 0 and an empty name
    // still draws.
    static uint32_t lastPercent = 101;
    static char lastText[kPathSize];
    if (percent == lastPercent && std::strcmp(text, lastText) == 0) return;
    lastPercent = percent;
    strCopy(lastText, sizeof lastText, text);
    constexpr int kWidth = 30;
    char bar[kWidth + 1];
    // Capped at 100 so the bar cannot overrun. 50 fills 15 of the 30 places; 99 gives 29, so the
    // bar is full at 100 and not before.
    int filled = static_cast<int>(percent > 100 ? 100 : percent) * kWidth / 100;
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = 0;
    char display[kPathSize + 64];
    char name[kPathSize];
    printableName(text, name, sizeof name);
    // The carriage return redraws on the same line, and the escape sequence at the end erases what
    // a longer earlier name left behind.
    strPrint(display, sizeof display, "\r[%s] %s (%u %%)\033[K", bar, name, percent);
    terminalWrite(display);
    progressLineOpen = 1;
}

// Does nothing when no bar is open, so it can be called before any output. runMainDialog installs
// it to run ahead of message boxes.
void endProgressLine() {
    if (!progressLineOpen) return;
    progressLineOpen = 0;
    terminalWrite("\n");
}

// Asks nothing, so the answer is the OK value every time.
int showSignatureText(const char* text) {
    terminalWrite("\n");
    terminalWrite(languageText(53));
    terminalWrite("\n");
    terminalWrite(text);
    terminalWrite("\n");
    return 1;
}

// Both buffers must hold kPathSize bytes. They are emptied first, so a time that cannot be
// converted yields two empty strings.
void formatSigningTimeForUser(uint64_t fileTimeUtc, char* date, char* time) {
    date[0] = time[0] = 0;
    struct tm local;
    if (!toLocalTime(fileTimeUtc, &local)) return;
    strftime(date, kPathSize, "%x", &local);
    strftime(time, kPathSize, "%X", &local);
}

}  // namespace zbx

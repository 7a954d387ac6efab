// The six routines the shell puts into the engine's callback record. The
// decisions (remembered passwords, replace-all, drive-letter folders) are made
// here; the platform files only show the prompts.
#include "ui/host_callbacks.h"

#include <cstring>

#include "files/path_helpers.h"
#include "files/shared_helpers.h"
#include "launch/sfx_state.h"
#include "ui/language_table.h"
#include "ui/main_dialog.h"
#include "ui/messages.h"
#include "ui/prompts.h"

namespace zbx {

namespace {

// What the host hands the engine is cut to 249 characters.
constexpr size_t kPasswordAnswerSize = 250;

}  // namespace

// Keeps the file-name part for hostProgress to show and passes the full name on for the run's
// error message. As in the other routines here, a pending cancel is answered before anything else
// is done.
int hostEntry(HostSession& s, const char* backslashName) {
    if (cancelRequested) return 0;
    pathCopyFileName(backslashName ? backslashName : "", s.currentEntryName,
                     sizeof s.currentEntryName);
    noteEntryInWork(backslashName);
    return 1;
}

int hostFilePassword(HostSession& s, const char* previous, char* out, const char* entryName) {
    if (cancelRequested) return 0;
    // One typed password serves every following entry until the engine comes
    // back with that very password because it failed. The engine only ever
    // saw it cut to 249 characters, so that is what is compared: a longer
    // one would otherwise be handed back unchanged after every failure.
    if (s.entryPassword[0]) {
        // A null previous compares as an empty string, so a remembered password is offered at the
        // first request of an entry. With 260 characters typed, the engine gets the first 249;
        // when those 249 come back as previous, the strings match and the user is asked again.
        char offered[kPasswordAnswerSize];
        strCopy(offered, sizeof offered, s.entryPassword);
        if (std::strcmp(offered, previous ? previous : "") != 0) {
            strCopy(out, kPasswordAnswerSize, offered);
            return 1;
        }
    }
    // Wipes the rejected password before asking, and the prompt then fills the session's buffer
    // directly, which is how the new answer is remembered for later entries.
    std::memset(s.entryPassword, 0, sizeof s.entryPassword);
    char fileName[kPathSize];
    pathCopyFileName(entryName ? entryName : "", fileName, sizeof fileName);
    if (!s.prompts->entryPassword(fileName, s.entryPassword)) return 0;
    strCopy(out, kPasswordAnswerSize, s.entryPassword);
    return 1;
}

int hostArchivePassword(HostSession& s, char* out, const char* archiveName) {
    if (cancelRequested) return 0;
    // This routine reads the flag but does not set it: until it is set elsewhere, each request
    // wipes the stored password and asks again.
    if (archivePasswordKnown) {
        strCopy(out, kPasswordAnswerSize, s.archivePassword);
        return 1;
    }
    std::memset(s.archivePassword, 0, sizeof s.archivePassword);
    char fileName[kPathSize];
    pathCopyFileName(archiveName ? archiveName : "", fileName, sizeof fileName);
    if (!s.prompts->archivePassword(fileName, s.archivePassword)) return 0;
    strCopy(out, kPasswordAnswerSize, s.archivePassword);
    return 1;
}

// Messages are pumped before and after drawing, so the window stays responsive during a long
// entry. A cancel that arrives in either pump is seen by the next callback, since the flag is read
// on entry.
int hostProgress(HostSession& s, uint32_t percent) {
    if (cancelRequested) return 0;
    s.prompts->pump();
    s.prompts->progress(percent, s.currentEntryName);
    s.prompts->pump();
    return 1;
}

// Answers 0 to replace, 1 to skip and 2 to stop. The cancel test comes first, so a cancelled run
// stops even after the user has chosen to replace everything.
int hostOverwrite(HostSession& s, const FindRecord* existing, const FindRecord* entry) {
    if (cancelRequested) return 2;
    if (overwriteAll) return 0;
    switch (s.prompts->overwrite(existing, entry)) {
        case kOverwriteReplace:
            return 0;
        case kOverwriteReplaceAll:
            // Kept outside the session, so later questions are answered with 0 and no prompt.
            overwriteAll = 1;
            return 0;
        case kOverwriteSkip:
            return 1;
        // Any answer other than the three above stops the run instead of overwriting.
        default:
            return 2;
    }
}

// path works both ways: it comes in with the volume's path, from which the proposed folder is
// taken, and goes out holding the chosen folder. It must have room for kPathSize characters, and
// it is left untouched when the user declines.
int hostNewVolume(HostSession& s, char* path, uint32_t number) {
    if (cancelRequested) return 0;
    s.prompts->pump();
    char proposed[kPathSize];
    pathCopyFolder(path, proposed, sizeof proposed);
    char folder[kPathSize];
    strCopy(folder, sizeof folder, proposed);
    char message[2048];
    TextArg args[] = {numberArg(number), textArg(proposed)};
    formatText(message, sizeof message, languageText(28), args, 2);
    if (!s.prompts->newMedium(message, folder)) return 0;
    // A folder the user left as proposed, apart from letter case, is taken as it is. Otherwise an
    // empty answer falls back to the proposal, "D" becomes "D:\" and "D:" becomes "D:\" too.
    if (compareNoCase(folder, proposed) != 0) {
        if (folder[0] == 0) strCopy(folder, sizeof folder, proposed);
        if (std::strlen(folder) == 1) strAppend(folder, sizeof folder, ":\\");
        if (std::strlen(folder) == 2) strAppend(folder, sizeof folder, "\\");
    }
    strCopy(path, kPathSize, folder);
    return 1;
}

namespace {

// Filled by position, so the order must follow HostPrompts; the two password prompts share a
// signature, and swapping them would still compile.
const HostPrompts platformPrompts = {
    &promptEntryPassword, &promptArchivePassword, &promptNewMedium,
    &promptOverwrite,     &showProgress,          &pumpMessages,
};

// The one session behind all the adapters below, which ignore the engine's user value.
// fillShellHostCallbacks does not clear it, so a typed entry password also serves a later pass.
HostSession session = {&platformPrompts, {}, {}, {}};

int onEntry(uint32_t, const char* backslashName, const char*) {
    return hostEntry(session, backslashName);
}

int onFilePassword(uint32_t, const char* previous, char* out, const char* entryName) {
    return hostFilePassword(session, previous, out, entryName);
}

int onArchivePassword(uint32_t, const char*, char* out, const char* archiveName) {
    return hostArchivePassword(session, out, archiveName);
}

int onProgress(uint32_t, uint32_t percent, int32_t) {
    return hostProgress(session, percent);
}

int onOverwrite(uint32_t, const FindRecord* existing, const FindRecord* entry) {
    return hostOverwrite(session, existing, entry);
}

int onNewVolume(uint32_t, char* path, uint32_t, uint32_t number, uint32_t) {
    return hostNewVolume(session, path, number);
}

}  // namespace

void fillShellHostCallbacks(HostCallbacks* record) {
    noteEntryInWork(nullptr);  // a new pass has no entry in work yet
    std::memset(record, 0, sizeof *record);
    // The cast to void* drops the signature, so the compiler cannot notice when an adapter's
    // parameters stop matching what the engine passes.
    record->slot[kSlotEntry].routine = reinterpret_cast<void*>(&onEntry);
    record->slot[kSlotFilePassword].routine = reinterpret_cast<void*>(&onFilePassword);
    record->slot[kSlotArchivePassword].routine = reinterpret_cast<void*>(&onArchivePassword);
    record->slot[kSlotProgress].routine = reinterpret_cast<void*>(&onProgress);
    record->slot[kSlotOverwrite].routine = reinterpret_cast<void*>(&onOverwrite);
    record->slot[kSlotNewVolume].routine = reinterpret_cast<void*>(&onNewVolume);
}

}  // namespace zbx

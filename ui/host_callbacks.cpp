// The six routines the shell puts into the engine's callback record. The
// decisions (remembered passwords, replace-all, drive-letter folders) are made
// here; the platform files only show the prompts.
#include "ui/host_callbacks.h"

#include <cstring>

#include "engine/files/path_helpers.h"
#include "engine/files/shared_helpers.h"
#include "shell/extraction_driver.h"
#include "shell/sfx_state.h"
#include "ui/language_table.h"
#include "ui/main_dialog.h"
#include "ui/prompts.h"

namespace zbx {

char currentEntryName[kPathSize];

namespace {

char rememberedEntryPassword[kPathSize];
char rememberedArchivePassword[kPathSize];
// What the host hands the engine is cut to 249 characters.
constexpr size_t kPasswordAnswerSize = 250;

int onEntry(uint32_t, const char* backslashName, const char*) {
    if (cancelRequested) return 0;
    pathCopyFileName(backslashName, currentEntryName, sizeof currentEntryName);
    return 1;
}

int onFilePassword(uint32_t, const char* previous, char* out, const char* entryName) {
    if (cancelRequested) return 0;
    if (rememberedEntryPassword[0] && std::strcmp(rememberedEntryPassword, previous) != 0) {
        strCopy(out, kPasswordAnswerSize, rememberedEntryPassword);
        return 1;
    }
    std::memset(rememberedEntryPassword, 0, sizeof rememberedEntryPassword);
    char fileName[kPathSize];
    pathCopyFileName(entryName, fileName, sizeof fileName);
    if (!promptEntryPassword(fileName, rememberedEntryPassword)) return 0;
    strCopy(out, kPasswordAnswerSize, rememberedEntryPassword);
    return 1;
}

int onArchivePassword(uint32_t, const char*, char* out, const char* archiveName) {
    if (cancelRequested) return 0;
    if (archivePasswordKnown) {
        strCopy(out, kPasswordAnswerSize, rememberedArchivePassword);
        return 1;
    }
    std::memset(rememberedArchivePassword, 0, sizeof rememberedArchivePassword);
    char fileName[kPathSize];
    pathCopyFileName(archiveName, fileName, sizeof fileName);
    if (!promptArchivePassword(fileName, rememberedArchivePassword)) return 0;
    strCopy(out, kPasswordAnswerSize, rememberedArchivePassword);
    return 1;
}

int onProgress(uint32_t, uint32_t percent, int32_t) {
    if (cancelRequested) return 0;
    pumpMessages();
    showProgress(percent, currentEntryName);
    pumpMessages();
    return 1;
}

int onOverwrite(uint32_t, const FindRecord* existing, const FindRecord* entry) {
    if (cancelRequested) return 2;
    if (overwriteAll) return 0;
    switch (promptOverwrite(existing, entry)) {
        case kOverwriteReplace:
            return 0;
        case kOverwriteReplaceAll:
            overwriteAll = 1;
            return 0;
        case kOverwriteSkip:
            return 1;
        default:
            return 2;
    }
}

int onNewVolume(uint32_t, char* path, uint32_t, uint32_t number, uint32_t) {
    if (cancelRequested) return 0;
    pumpMessages();
    char proposed[kPathSize];
    pathCopyFolder(path, proposed, sizeof proposed);
    char folder[kPathSize];
    strCopy(folder, sizeof folder, proposed);
    char message[2048];
    strPrint(message, sizeof message, languageText(28), number, proposed);
    if (!promptNewMedium(message, folder)) return 0;
    if (compareNoCase(folder, proposed) != 0) {
        if (folder[0] == 0) strCopy(folder, sizeof folder, proposed);
        if (std::strlen(folder) == 1) strAppend(folder, sizeof folder, ":\\");
        if (std::strlen(folder) == 2) strAppend(folder, sizeof folder, "\\");
    }
    strCopy(path, kPathSize, folder);
    return 1;
}

}  // namespace

void fillShellHostCallbacks(HostCallbacks* record) {
    std::memset(record, 0, sizeof *record);
    record->slot[kSlotEntry].routine = reinterpret_cast<void*>(&onEntry);
    record->slot[kSlotFilePassword].routine = reinterpret_cast<void*>(&onFilePassword);
    record->slot[kSlotArchivePassword].routine = reinterpret_cast<void*>(&onArchivePassword);
    record->slot[kSlotProgress].routine = reinterpret_cast<void*>(&onProgress);
    record->slot[kSlotOverwrite].routine = reinterpret_cast<void*>(&onOverwrite);
    record->slot[kSlotNewVolume].routine = reinterpret_cast<void*>(&onNewVolume);
}

}  // namespace zbx

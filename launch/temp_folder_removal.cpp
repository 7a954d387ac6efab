// Removal of the temporary folder: files first, then the subfolders depth
// first; the first item that resists stops the removal in its folder and in
// every folder above it.
#include <cstring>

#include "common/engine_types.h"
#include "files/file_services.h"
#include "files/path_helpers.h"
#include "files/shared_helpers.h"
#include "launch/installation_run.h"
#include "platform/platform.h"

namespace zbx {

namespace {

constexpr size_t kFolderBuffer = 260;
constexpr uint32_t kAttrReparsePoint = 0x400;

// One instance is shared by the whole recursion. removeTempFolder takes its result from error, not
// from what the recursion returned.
struct FolderRemover {
    EngineError error;
};

// Listings include "." and ".."; following them would empty the same folder again or climb out
// into its parent.
bool isDotName(const char* name) {
    return (name[0] == '.' && name[1] == 0) || (name[0] == '.' && name[1] == '.' && name[2] == 0);
}

// folder ends with a backslash.
int removeContents(FolderRemover& remover, const char* folder, const char* mask) {
    char pattern[kPathSize];
    FindRecord record;

    strCopy(pattern, sizeof pattern, folder);
    strAppend(pattern, sizeof pattern, mask);
    PlatformHandle find = kInvalidHandle;
    if (platformFindFirstHandle(pattern, &record, &find) == kPlatformOk) {
        do {
            // In a do-while, continue still evaluates the condition, so platformFindNext moves on
            // to the next record.
            if (record.attributes & kAttrFolder) continue;
            char path[kPathSize];
            strCopy(path, sizeof path, folder);
            strAppend(path, sizeof path, record.name);
            if (!fileExists(path)) continue;
            // A read-only file cannot be deleted on Win32, so its attributes are replaced first.
            fileSetAttributes(path, kAttrArchive);
            if (!fileDelete(path)) {
                remover.error = kErrOpenFailed;
                platformFindClose(find);
                return 0;
            }
        } while (platformFindNext(find, &record) == kPlatformOk);
        platformFindClose(find);
    }

    // Folders need a listing of their own: a mask such as *.txt would miss most folder names. The
    // mask still limits which files go at each level.
    strCopy(pattern, sizeof pattern, folder);
    strAppend(pattern, sizeof pattern, "*.*");
    if (platformFindFirstHandle(pattern, &record, &find) != kPlatformOk) return 1;
    do {
        if (!(record.attributes & kAttrFolder) || isDotName(record.name)) continue;
        char subfolder[kFolderBuffer];
        strCopy(subfolder, sizeof subfolder, folder);
        strAppend(subfolder, sizeof subfolder, record.name);
        if (record.attributes & kAttrReparsePoint) {
            // A link or junction to a folder: emptying it would delete files
            // outside the temporary folder. Only the link goes.
            if (!folderRemove(subfolder) && !fileDelete(subfolder)) {
                remover.error = kErrOpenFailed;
                platformFindClose(find);
                return 0;
            }
            continue;
        }
        // The recursion builds paths by plain appending and needs the backslash; folderRemove
        // below gets the name without it.
        pathAddBackslash(subfolder, sizeof subfolder);
        if (!removeContents(remover, subfolder, mask)) {
            platformFindClose(find);
            return 0;
        }
        pathRemoveBackslash(subfolder);
        if (!folderRemove(subfolder)) {
            remover.error = kErrOpenFailed;
            platformFindClose(find);
            return 0;
        }
    } while (platformFindNext(find, &record) == kPlatformOk);
    platformFindClose(find);
    return 1;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

int removeTempFolder(const char* folderPath, const char* fileMask) {
    FolderRemover remover = {0};
    char folder[kFolderBuffer];
    strCopy(folder, sizeof folder, folderPath ? folderPath : "");
    // "C:\" has 3 characters and is refused here, as is a null path, which has become the empty
    // string.
    if (strlen(folder) < 4) return 0;  // never a drive root

    pathAddBackslash(folder, sizeof folder);
    // The return value can be dropped because a failure has already set remover.error. Removing
    // the folder itself is still tried.
    removeContents(remover, folder, fileMask);

    strCopy(folder, sizeof folder, folderPath);
    pathRemoveBackslash(folder);
    if (!folderRemove(folder)) remover.error = kErrOpenFailed;

    // ...\<digits>\Temp: the numbered folder above goes too.
    size_t length = strlen(folder);
    // For C:\T\12\Temp the length is 12: "\Temp" starts at 7 and the character at 6 is the digit
    // 2. Cutting at 7 leaves C:\T\12.
    if (length >= 6 && memcmp(folder + length - 5, "\\Temp", 5) == 0 &&
        isDigit(folder[length - 6])) {
        folder[length - 5] = 0;
        // More than 3 characters must remain, which again rules out a drive root.
        if (strlen(folder) > 3 && !folderRemove(folder)) remover.error = kErrOpenFailed;
    }
    return remover.error == 0 ? 1 : 0;
}

}  // namespace zbx

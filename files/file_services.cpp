// File and folder operations with the results the engine and shell rely on.
#include "files/file_services.h"

#include <cstring>

#include "files/path_helpers.h"
#include "files/shared_helpers.h"

namespace zbx {

// Turns platform-layer results into simple ones: handles or -1, positions and byte counts or -1,
// and 1 or 0 for yes-or-no operations. The attribute and time setters are the exception, passing
// the platform's code through with 0 for success. Handles from fileOpen belong to the caller, who
// ends them with fileClose. fileCreateWithFolders ties the path side together: it cuts off the
// folder part, has folderCreateChain build the missing levels, then opens the file for writing.
FileHandle fileOpen(const char* path, const char* mode) {
    if (!path || !mode) return kInvalidFile;
    uint32_t access, share, disposition;
    switch (mode[0]) {
        case 'a':
            // Nothing here moves to the end of the file; a caller that wants to append must seek
            // first.
            access = kAccessReadWrite, share = kShareReadWrite, disposition = kOpenExisting;
            break;
        case 'b':
            access = kAccessReadWrite, share = kShareReadWrite, disposition = kCreateAlways;
            break;
        case 'r':
            access = kAccessRead, share = kShareReadWrite, disposition = kOpenExisting;
            break;
        case 'v':
            access = kAccessWrite, share = kShareRead, disposition = kOpenExisting;
            break;
        case 'w':
            access = kAccessWrite, share = kShareRead, disposition = kCreateAlways;
            break;
        default:
            return kInvalidFile;
    }
    FileHandle h = kInvalidFile;
    platformCreateFile(path, access, share, disposition, kAttrArchive, 0, &h);
    return h;
}

int fileClose(FileHandle h) {
    return platformCloseFile(h) == kPlatformOk ? 1 : 0;
}
int64_t fileSeek(FileHandle h, int64_t offset, int origin) {
    int64_t position = -1;
    return platformSeek(h, offset, origin, &position) == kPlatformOk ? position : -1;
}
int64_t fileSize(FileHandle h) {
    int64_t size = -1;
    return platformFileSize(h, &size) == kPlatformOk ? size : -1;
}
int64_t fileTell(FileHandle h) {
    return fileSeek(h, 0, kSeekCurrent);
}
int32_t fileRead(FileHandle h, void* buffer, uint32_t count) {
    uint32_t done = 0;
    return platformRead(h, buffer, count, &done) == kPlatformOk ? int32_t(done) : -1;
}

int64_t fileReadFully(FileHandle h, void* buffer, uint32_t count) {
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        int32_t got = fileRead(h, bytes + done, count - done);
        // A failure after some bytes returns the count so far: 60 of 100 bytes read and then an
        // error gives 60, the same result as a file that ended there.
        if (got < 0) return done ? int64_t(done) : -1;
        if (got == 0) break;
        done += uint32_t(got);
    }
    return done;
}
int32_t fileWrite(FileHandle h, const void* buffer, uint32_t count) {
    uint32_t done = 0;
    PlatformError e = platformWrite(h, buffer, count, &done);
    // An error after a partial write returns the partial count, so callers must compare the result
    // with count and not only test for -1.
    return e && done == 0 ? -1 : int32_t(done);
}
int fileDelete(const char* path) {
    return platformDeleteFile(path) == kPlatformOk ? 1 : 0;
}

uint32_t fileSetAttributes(const char* path, uint32_t attributes) {
    return platformSetAttributes(path, attributes);
}

uint32_t fileSetDosTime(FileHandle h, uint16_t dosDate, uint16_t dosTime) {
    uint64_t utc = 0;
    uint32_t error = platformDosTimeToFileTime(dosDate, dosTime, &utc);
    if (error) return error;
    return platformSetFileTimes(h, &utc, &utc, &utc);
}

uint32_t fileSetTimes(FileHandle h, const uint64_t* creation, const uint64_t* access,
                      const uint64_t* write) {
    return platformSetFileTimes(h, creation, access, write);
}

int fileFindFirst(const char* pathOrPattern, FindRecord* record) {
    return platformFindFirst(pathOrPattern, record) == kPlatformOk ? 1 : 0;
}

int fileExists(const char* path) {
    FindRecord record;
    // A folder of that name gives 0; folderExists is the test for those.
    return platformFindFirst(path, &record) == kPlatformOk && !(record.attributes & kAttrFolder);
}

int folderExists(const char* path) {
    uint32_t a = kInvalidAttributes;
    return platformGetAttributes(path, &a) == kPlatformOk && (a & kAttrFolder) ? 1 : 0;
}

int folderCreate(const char* path) {
    return platformCreateFolder(path, 0) == kPlatformOk ? 1 : 0;
}

int folderCreateChain(const char* path) {
    char buffer[272];
    strCopy(buffer, sizeof(buffer), path ? path : "");
    pathRemoveBackslash(buffer);
    if (folderExists(buffer)) return 1;
    // Picks the first backslash that ends a level to be made. In "C:\a\b" the second one ends
    // "C:\a"; in "\\server\share\a\b" the fifth ends "\\server\share\a", so the server and share
    // are never created themselves.
    int k = strstr(buffer, "\\\\") ? 5 : 2;
    size_t length = strlen(buffer);
    for (;;) {
        size_t end = pathNthBackslash(buffer, k);
        char prefix[272];
        strCopyN(prefix, sizeof(prefix), buffer, end);
        // Existing levels are passed over and only missing ones created, parents first.
        if (!folderExists(prefix) && !folderCreate(prefix)) return 0;
        // With fewer than k backslashes left, pathNthBackslash returns the length, so this prefix
        // was the whole path.
        if (end >= length) return 1;
        ++k;
    }
}

FileHandle fileCreateWithFolders(const char* path) {
    if (!path || !*path) return kInvalidFile;
    char folder[272];
    pathCopyFolder(path, folder, sizeof(folder));
    // A bare name has no folder part to create.
    if (folder[0] && !folderCreateChain(folder)) return kInvalidFile;
    // On Windows, create-always is refused for an existing read-only file, and for a hidden or
    // system one whose attributes are not repeated; resetting them first lets the file be
    // replaced.
    if (fileExists(path)) fileSetAttributes(path, kAttrArchive);
    return fileOpen(path, "wb");
}

int folderRemove(const char* path) {
    uint32_t a = kInvalidAttributes;
    // A path that is missing or is not a folder counts as done, and nothing is removed.
    if (platformGetAttributes(path, &a) != kPlatformOk || !(a & kAttrFolder)) return 1;
    // Windows refuses to remove a folder marked read-only.
    if (a & kAttrReadOnly) platformSetAttributes(path, a & ~kAttrReadOnly);
    return platformRemoveFolder(path) == kPlatformOk ? 1 : 0;
}

}  // namespace zbx

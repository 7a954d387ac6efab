// Temporary names: a decimal pseudo-random number of at most 8 digits,
// drawn with the runtime's generator seeded by the clock's second.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/files/file_services.h"
#include "engine/files/path_helpers.h"
#include "engine/files/shared_helpers.h"

namespace zbx {

namespace {

// Builds temporary names from a folder and a drawn number, and can create the file or folder as
// well. The two make functions return a name that was free when checked and create nothing. The
// two exclusive ones let the create call itself decide whether the name is free, and on a
// collision draw again with the attempt number as salt, up to this limit.
constexpr int kExclusiveAttempts = 4096;

// One draw; `salt` moves the seed on after a collision so an exclusive
// create does not spin until the clock's second changes.
void drawNumber(char* out9, unsigned salt) {
    // Second and salt are summed, so attempt 1 at second 1000 draws the same number as attempt 0
    // at second 1001.
    srand(static_cast<unsigned>(time(nullptr)) + salt);
    char digits[16];
    strPrint(digits, sizeof(digits), "%d", rand());
    // Nine bytes hold eight digits and the zero: 1234567890 is cut to 12345678.
    strCopy(out9, 9, digits);
}

void buildFileName(const char* path, const char* suffix, unsigned salt, char* name272) {
    char number[9];
    drawNumber(number, salt);
    pathCopyFolder(path ? path : "", name272, 272);
    pathAddBackslash(name272, 272);
    strAppend(name272, 272, number);
    strAppend(name272, 272, suffix ? suffix : "");
}

void buildFolderBase(const char* tempPath, unsigned salt, char* name272) {
    char number[9];
    drawNumber(number, salt);
    strCopy(name272, 272, tempPath ? tempPath : "");
    pathAddBackslash(name272, 272);
    strAppend(name272, 272, number);
}

}  // namespace

int makeTempFolderName(const char* tempPath, char* out, size_t size) {
    char name[272];
    do {
        buildFolderBase(tempPath, 0, name);
        strAppend(name, sizeof(name), "\\Temp");
    } while (folderExists(name));
    strCopy(out, size, name);
    return 1;
}

int makeTempFileName(const char* path, const char* suffix, char* out, size_t size) {
    char name[272];
    do {
        buildFileName(path, suffix, 0, name);
    } while (fileExists(name));
    strCopy(out, size, name);
    return 1;
}

FileHandle createTempFileExclusive(const char* path, const char* suffix, char* out, size_t size) {
    strCopy(out, size, "");
    char folder[272];
    pathCopyFolder(path ? path : "", folder, sizeof(folder));
    if (folder[0] && !folderCreateChain(folder)) return kInvalidFile;
    for (int attempt = 0; attempt < kExclusiveAttempts; ++attempt) {
        char name[272];
        buildFileName(path, suffix, static_cast<unsigned>(attempt), name);
        // kCreateNew makes the check and the creation one step, so of two programs that draw the
        // same name just one gets the file.
        PlatformHandle h =
            platformCreateFile(name, kAccessWrite, kShareRead, kCreateNew, kAttrArchive, 1);
        if (h != kInvalidHandle) {
            strCopy(out, size, name);
            return h;
        }
        // Another number helps against a taken name; a different error, such as a refused folder,
        // ends the search.
        if (!platformLastErrorWasExists()) break;
    }
    strCopy(out, size, "");
    return kInvalidFile;
}

int createTempFolderExclusive(const char* tempPath, char* out, size_t size) {
    strCopy(out, size, "");
    char base[272];
    strCopy(base, sizeof(base), tempPath ? tempPath : "");
    if (base[0] && !folderCreateChain(base)) return 0;
    for (int attempt = 0; attempt < kExclusiveAttempts; ++attempt) {
        char parent[272];
        buildFolderBase(tempPath, static_cast<unsigned>(attempt), parent);
        if (!platformCreateFolder(parent, 1)) {
            if (platformLastErrorWasExists()) continue;
            break;
        }
        char name[272];
        strCopy(name, sizeof(name), parent);
        strAppend(name, sizeof(name), "\\Temp");
        // Five is the length of "\Temp". A smaller gain means the name was cut at the buffer's end
        // and would create another folder than the one meant. The parent made above is then
        // removed, so a failure leaves no empty folder behind.
        if (strlen(name) != strlen(parent) + 5 || !platformCreateFolder(name, 1)) {
            platformRemoveFolder(parent);
            break;
        }
        strCopy(out, size, name);
        return 1;
    }
    strCopy(out, size, "");
    return 0;
}

}  // namespace zbx

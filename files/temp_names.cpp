// Temporary names: a decimal number of at most 8 digits from the operating
// system's random source. Names that others can predict can be planted in a
// shared temporary folder ahead of a run and block it.
#include <cstdlib>
#include <cstring>

#include "files/file_services.h"
#include "files/path_helpers.h"
#include "files/shared_helpers.h"
#include "platform/platform.h"

namespace zbx {

namespace {

// With 10^8 names and about 4,000 of them planted, one draw in 25,000 meets a
// planted name; this many draws cannot all do so.
constexpr int kExclusiveAttempts = 4096;
constexpr uint32_t kNameRange = 100000000u;

// Without a system source (an old Windows without CryptoAPI) the clock and the
// tick count seed the runtime's generator, moved on by every draw.
uint32_t fallbackNumber() {
    static unsigned drawn = 0;
    srand(platformTimeSeconds() ^ (platformTickCount() << 7) ^ (++drawn * 2654435761u));
    return (static_cast<uint32_t>(rand()) << 15 ^ static_cast<uint32_t>(rand())) % kNameRange;
}

// Uniform in [0, kNameRange): values in the incomplete top slice are drawn again.
uint32_t randomNumber() {
    constexpr uint32_t kLimit = 0xFFFFFFFFu / kNameRange * kNameRange;
    for (;;) {
        uint32_t value = 0;
        if (platformRandomBytes(&value, sizeof value)) return fallbackNumber();
        if (value < kLimit) return value % kNameRange;
    }
}

void drawNumber(char* out9) {
    strPrint(out9, 9, "%u", static_cast<unsigned>(randomNumber()));
}

void buildFileName(const char* path, const char* suffix, char* name272) {
    char number[9];
    drawNumber(number);
    pathCopyFolder(path ? path : "", name272, 272);
    pathAddBackslash(name272, 272);
    strAppend(name272, 272, number);
    strAppend(name272, 272, suffix ? suffix : "");
}

void buildFolderBase(const char* tempPath, char* name272) {
    char number[9];
    drawNumber(number);
    strCopy(name272, 272, tempPath ? tempPath : "");
    pathAddBackslash(name272, 272);
    strAppend(name272, 272, number);
}

}  // namespace

int makeTempFolderName(const char* tempPath, char* out, size_t size) {
    char name[272];
    do {
        buildFolderBase(tempPath, name);
        strAppend(name, sizeof(name), "\\Temp");
    } while (folderExists(name));
    strCopy(out, size, name);
    return 1;
}

int makeTempFileName(const char* path, const char* suffix, char* out, size_t size) {
    char name[272];
    do {
        buildFileName(path, suffix, name);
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
        buildFileName(path, suffix, name);
        PlatformHandle h = kInvalidHandle;
        PlatformError e =
            platformCreateFile(name, kAccessWrite, kShareRead, kCreateNew, kAttrArchive, 1, &h);
        if (e == kPlatformOk) {
            strCopy(out, size, name);
            return h;
        }
        if (!platformErrorIsExists(e)) break;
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
        buildFolderBase(tempPath, parent);
        if (PlatformError e = platformCreateFolder(parent, 1)) {
            if (platformErrorIsExists(e)) continue;
            break;
        }
        char name[272];
        strCopy(name, sizeof(name), parent);
        strAppend(name, sizeof(name), "\\Temp");
        if (strlen(name) != strlen(parent) + 5 || platformCreateFolder(name, 1)) {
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

// New output beside its final name, and the one-step replace of that name.
#include <cstring>

#include "files/file_services.h"
#include "files/path_helpers.h"
#include "files/shared_helpers.h"

namespace zbx {
namespace {

constexpr int kBesideAttempts = 64;

// Names need not be secret (the create is exclusive), only unlikely to be
// taken: the clock, a counter and an address of this process, mixed.
uint32_t besideNumber() {
    static uint32_t counter = 0;
    uint64_t x = uint64_t(platformTickCount()) << 32 ^ platformTimeSeconds();
    x ^= uint64_t(++counter) * 0x9E3779B97F4A7C15ull;
    x ^= uint64_t(reinterpret_cast<uintptr_t>(&counter));
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return uint32_t(x);
}

}  // namespace

FileHandle fileCreateBeside(const char* target, char* temp, size_t size) {
    if (!temp || size == 0) return kInvalidFile;
    temp[0] = 0;
    if (!target || !*target) return kInvalidFile;
    char folder[272];
    pathCopyFolder(target, folder, sizeof(folder));
    if (folder[0] && !folderCreateChain(folder)) return kInvalidFile;
    for (int attempt = 0; attempt < kBesideAttempts; ++attempt) {
        char name[272];
        strPrint(name, sizeof(name), "%s%08x.~zx", folder, besideNumber());
        if (std::strlen(name) != std::strlen(folder) + 12 || std::strlen(name) + 1 > size)
            return kInvalidFile;  // would not fit: never a cut name
        PlatformHandle h = kInvalidHandle;
        PlatformError e =
            platformCreateFile(name, kAccessWrite, kShareRead, kCreateNew, kAttrArchive, 0, &h);
        if (e == kPlatformOk) {
            strCopy(temp, size, name);
            return h;
        }
        if (!platformErrorIsExists(e)) break;
    }
    return kInvalidFile;
}

int fileReplace(const char* from, const char* to) {
    if (!from || !to || !*from || !*to) return 0;
    return platformReplaceFile(from, to) == kPlatformOk ? 1 : 0;
}

int fileIsPlain(const char* path) {
    return platformIsPlainFile(path);
}

int fileIdentity(const char* path, FileIdentity* out) {
    return platformFileIdentity(path, out) == kPlatformOk ? 1 : 0;
}

}  // namespace zbx

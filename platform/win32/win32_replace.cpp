// File identity and the replace of a directory entry through KERNEL32.
#include <windows.h>

#include "platform/platform.h"

namespace zbx {
namespace {

// An open handle that reads nothing, only the file's information. Windows 9x
// does not know FILE_SHARE_DELETE and refuses the open with it.
HANDLE openForInformation(const char* path) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE h = CreateFileA(path, 0, share | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER)
        h = CreateFileA(path, 0, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                        nullptr);
    return h;
}

int informationOf(const char* path, BY_HANDLE_FILE_INFORMATION* info) {
    HANDLE h = openForInformation(path);
    if (h == INVALID_HANDLE_VALUE) return 0;
    BOOL ok = GetFileInformationByHandle(h, info);
    CloseHandle(h);
    return ok ? 1 : 0;
}

}  // namespace

int platformFileIdentity(const char* path, FileIdentity* out) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!path || !*path || !out || !informationOf(path, &info)) return 0;
    out->volume = info.dwVolumeSerialNumber;
    out->index = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return 1;
}

int platformReplaceFile(const char* from, const char* to) {
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return 1;
    DWORD error = GetLastError();
    DWORD attributes = GetFileAttributesA(to);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
    if (error == ERROR_CALL_NOT_IMPLEMENTED) {
        // Windows 9x: no replacing move. The new file is complete, so the old
        // one may go first; FAT has no hard links that could share it.
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (attributes & FILE_ATTRIBUTE_READONLY)
                SetFileAttributesA(to, attributes & ~FILE_ATTRIBUTE_READONLY);
            if (!DeleteFileA(to)) {
                SetFileAttributesA(to, attributes);
                return 0;
            }
        }
        return MoveFileA(from, to) ? 1 : 0;
    }
    // A read-only file cannot be replaced. Its attribute may be cleared only
    // when no other name shares the file (attributes belong to the file, not
    // to the name), and it is put back when the replace fails after all.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) return 0;
    BY_HANDLE_FILE_INFORMATION info;
    if (!informationOf(to, &info) || info.nNumberOfLinks != 1) return 0;
    if (!SetFileAttributesA(to, attributes & ~FILE_ATTRIBUTE_READONLY)) return 0;
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return 1;
    SetFileAttributesA(to, attributes);
    return 0;
}

}  // namespace zbx

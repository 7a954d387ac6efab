// File identity and the replace of a directory entry through KERNEL32.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/win32_system_calls.h"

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

PlatformError failWith(DWORD error) {
    SetLastError(error);
    return error;
}

PlatformError lastOr(DWORD fallback) {
    DWORD e = GetLastError();
    return failWith(e ? e : fallback);
}

PlatformError replaceFile(const char* from, const char* to) {
    if (win32SystemCalls().moveFileEx(from, to, MOVEFILE_REPLACE_EXISTING)) return kPlatformOk;
    DWORD error = GetLastError();
    if (!error) error = ERROR_ACCESS_DENIED;
    DWORD attributes = GetFileAttributesA(to);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ERROR_ACCESS_DENIED;
    if (error == ERROR_CALL_NOT_IMPLEMENTED) {
        // Windows 9x: no replacing move. The new file is complete, so the old
        // one may go first; FAT has no hard links that could share it.
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (attributes & FILE_ATTRIBUTE_READONLY)
                SetFileAttributesA(to, attributes & ~FILE_ATTRIBUTE_READONLY);
            if (!DeleteFileA(to)) {
                DWORD deleteError = GetLastError();
                SetFileAttributesA(to, attributes);
                return deleteError ? deleteError : ERROR_ACCESS_DENIED;
            }
        }
        return MoveFileA(from, to) ? kPlatformOk : lastOr(ERROR_ACCESS_DENIED);
    }
    // A read-only file cannot be replaced. Its attribute may be cleared only
    // when no other name shares the file (attributes belong to the file, not
    // to the name), and it is put back when the replace fails after all.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY))
        return error;
    BY_HANDLE_FILE_INFORMATION info;
    if (!informationOf(to, &info) || info.nNumberOfLinks != 1) return error;
    if (!SetFileAttributesA(to, attributes & ~FILE_ATTRIBUTE_READONLY)) return error;
    if (win32SystemCalls().moveFileEx(from, to, MOVEFILE_REPLACE_EXISTING)) return kPlatformOk;
    error = GetLastError();
    SetFileAttributesA(to, attributes);
    return error ? error : ERROR_ACCESS_DENIED;
}

}  // namespace

PlatformError platformFileIdentity(const char* path, FileIdentity* out) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!path || !*path || !out) return failWith(ERROR_INVALID_PARAMETER);
    if (!informationOf(path, &info)) return lastOr(ERROR_FILE_NOT_FOUND);
    out->volume = info.dwVolumeSerialNumber;
    out->index = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return kPlatformOk;
}

int platformIsPlainFile(const char* path) {
    DWORD a = GetFileAttributesA(path);
    const DWORD notPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
    return a != INVALID_FILE_ATTRIBUTES && !(a & notPlain) ? 1 : 0;
}

PlatformError platformReplaceFile(const char* from, const char* to) {
    PlatformError e = replaceFile(from, to);
    if (e) SetLastError(e);
    return e;
}

}  // namespace zbx

// Files and folders through KERNEL32.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/win32_owner_only.h"

namespace zbx {
namespace {

HANDLE toHandle(PlatformHandle h) {
    return reinterpret_cast<HANDLE>(h);
}

uint64_t join(const FILETIME& t) {
    return static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
}

FILETIME split(uint64_t v) {
    FILETIME t;
    t.dwLowDateTime = static_cast<DWORD>(v);
    t.dwHighDateTime = static_cast<DWORD>(v >> 32);
    return t;
}

void fillRecord(const WIN32_FIND_DATAA& d, FindRecord* record) {
    record->attributes = d.dwFileAttributes;
    record->creationTime = join(d.ftCreationTime);
    record->accessTime = join(d.ftLastAccessTime);
    record->writeTime = join(d.ftLastWriteTime);
    record->sizeHigh = d.nFileSizeHigh;
    record->sizeLow = d.nFileSizeLow;
    record->reserved0 = d.dwReserved0;
    record->reserved1 = d.dwReserved1;
    lstrcpynA(record->name, d.cFileName, sizeof(record->name));
    lstrcpynA(record->shortName, d.cAlternateFileName, sizeof(record->shortName));
}

uint32_t errorOr(uint32_t fallback) {
    DWORD e = GetLastError();
    return e ? e : fallback;
}

}  // namespace

PlatformHandle platformCreateFile(const char* path, uint32_t access, uint32_t share,
                                  uint32_t disposition, uint32_t attributes, int ownerOnly) {
    DWORD desired = 0;
    if (access & kAccessRead) desired |= GENERIC_READ;
    if (access & kAccessWrite) desired |= GENERIC_WRITE;
    DWORD shareMode = FILE_SHARE_READ | ((share & 2) ? FILE_SHARE_WRITE : 0);
    DWORD how = disposition == kCreateAlways ? CREATE_ALWAYS
                : disposition == kCreateNew  ? CREATE_NEW
                                             : OPEN_EXISTING;
    OwnerOnlySecurity security;
    SECURITY_ATTRIBUTES* secured = ownerOnly ? ownerOnlySecurity(&security, 0) : nullptr;
    HANDLE h = CreateFileA(path, desired, shareMode, secured, how,
                           attributes ? attributes : FILE_ATTRIBUTE_ARCHIVE, nullptr);
    return h == INVALID_HANDLE_VALUE ? kInvalidHandle : reinterpret_cast<PlatformHandle>(h);
}

int platformCloseFile(PlatformHandle h) {
    if (h == kInvalidHandle) return 0;
    return CloseHandle(toHandle(h)) ? 1 : 0;
}

int64_t platformSeek(PlatformHandle h, int64_t offset, int origin) {
    if (origin < 0 || origin > 2) return -1;
    LONG high = static_cast<LONG>(offset >> 32);
    SetLastError(NO_ERROR);
    DWORD low =
        SetFilePointer(toHandle(h), static_cast<LONG>(offset), &high, static_cast<DWORD>(origin));
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
    return static_cast<int64_t>(static_cast<uint64_t>(static_cast<DWORD>(high)) << 32 | low);
}

int64_t platformFileSize(PlatformHandle h) {
    DWORD high = 0;
    SetLastError(NO_ERROR);
    DWORD low = GetFileSize(toHandle(h), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return -1;
    return static_cast<int64_t>(static_cast<uint64_t>(high) << 32 | low);
}

int32_t platformRead(PlatformHandle h, void* buffer, uint32_t count) {
    DWORD done = 0;
    if (!ReadFile(toHandle(h), buffer, count, &done, nullptr)) return -1;
    return static_cast<int32_t>(done);
}

int32_t platformWrite(PlatformHandle h, const void* buffer, uint32_t count) {
    DWORD done = 0;
    if (!WriteFile(toHandle(h), buffer, count, &done, nullptr)) return -1;
    return static_cast<int32_t>(done);
}

int platformDeleteFile(const char* path) {
    return DeleteFileA(path) ? 1 : 0;
}

uint32_t platformGetAttributes(const char* path) {
    return GetFileAttributesA(path);
}

uint32_t platformSetAttributes(const char* path, uint32_t attributes) {
    return SetFileAttributesA(path, attributes) ? 0 : errorOr(ERROR_ACCESS_DENIED);
}

int platformCreateFolder(const char* path, int ownerOnly) {
    OwnerOnlySecurity security;
    SECURITY_ATTRIBUTES* secured = ownerOnly ? ownerOnlySecurity(&security, 1) : nullptr;
    return CreateDirectoryA(path, secured) ? 1 : 0;
}

int platformRemoveFolder(const char* path) {
    return RemoveDirectoryA(path) ? 1 : 0;
}

uint32_t platformSetFileTimes(PlatformHandle h, const uint64_t* creation, const uint64_t* access,
                              const uint64_t* write) {
    FILETIME c, a, w;
    if (creation) c = split(*creation);
    if (access) a = split(*access);
    if (write) w = split(*write);
    if (!SetFileTime(toHandle(h), creation ? &c : nullptr, access ? &a : nullptr,
                     write ? &w : nullptr))
        return errorOr(ERROR_INVALID_HANDLE);
    return 0;
}

uint32_t platformDosTimeToFileTime(uint16_t dosDate, uint16_t dosTime, uint64_t* fileTime) {
    FILETIME local, utc;
    if (!DosDateTimeToFileTime(dosDate, dosTime, &local)) return errorOr(ERROR_INVALID_PARAMETER);
    if (!LocalFileTimeToFileTime(&local, &utc)) return errorOr(ERROR_INVALID_PARAMETER);
    *fileTime = join(utc);
    return 0;
}

int platformFileTimeToDosTime(uint64_t fileTime, uint16_t* dosDate, uint16_t* dosTime) {
    FILETIME utc = split(fileTime), local;
    WORD date, time;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToDosDateTime(&local, &date, &time))
        return 0;
    *dosDate = date;
    *dosTime = time;
    return 1;
}

uint32_t platformLastError() {
    return GetLastError();
}

int platformLastErrorWasExists() {
    DWORD e = GetLastError();
    return e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS;
}

int platformFindFirst(const char* pathOrPattern, FindRecord* record) {
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA(pathOrPattern, &d);
    if (h == INVALID_HANDLE_VALUE) return 0;
    FindClose(h);
    fillRecord(d, record);
    return 1;
}

PlatformHandle platformFindFirstHandle(const char* pattern, FindRecord* record) {
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA(pattern, &d);
    if (h == INVALID_HANDLE_VALUE) return kInvalidHandle;
    fillRecord(d, record);
    return reinterpret_cast<PlatformHandle>(h);
}

int platformFindNext(PlatformHandle find, FindRecord* record) {
    WIN32_FIND_DATAA d;
    if (find == kInvalidHandle || !FindNextFileA(toHandle(find), &d)) return 0;
    fillRecord(d, record);
    return 1;
}

void platformFindClose(PlatformHandle find) {
    if (find != kInvalidHandle) FindClose(toHandle(find));
}

}  // namespace zbx

// Files and folders through KERNEL32.
#include <windows.h>

#include "platform/platform.h"
#include "platform/win32/win32_owner_only.h"
#include "platform/win32/win32_system_calls.h"

namespace zbx {
namespace {

// Fetched anew for each call, so a table put in place later is used from then on.
const Win32SystemCalls& sys() {
    return win32SystemCalls();
}

HANDLE toHandle(PlatformHandle h) {
    return reinterpret_cast<HANDLE>(h);
}

// Windows keeps a file time in two 32-bit halves: high 1 and low 5 give 0x100000005. split() is
// the inverse.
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
    // lstrcpynA counts the terminator in the size, so a longer name is cut but still terminated.
    lstrcpynA(record->name, d.cFileName, sizeof(record->name));
    lstrcpynA(record->shortName, d.cAlternateFileName, sizeof(record->shortName));
}

// The call's own code, or `fallback` when it left none; kept as the last error.
PlatformError fail(DWORD fallback) {
    // Must run straight after the failing call, before another call can change the last error. The
    // nonzero fallback keeps a failure from being returned as 0, which callers take for success.
    DWORD e = GetLastError();
    if (!e) SetLastError(e = fallback);
    return e;
}

// For failures found here rather than by Windows: sets the last error too, so both ways of reading
// the error agree.
PlatformError failWith(DWORD error) {
    SetLastError(error);
    return error;
}

}  // namespace

PlatformError platformCreateFile(const char* path, uint32_t access, uint32_t share,
                                 uint32_t disposition, uint32_t attributes, int ownerOnly,
                                 PlatformHandle* out) {
    DWORD desired = 0;
    if (access & kAccessRead) desired |= GENERIC_READ;
    if (access & kAccessWrite) desired |= GENERIC_WRITE;
    // Other readers are let in whatever share says; only bit 2 adds writers.
    DWORD shareMode = FILE_SHARE_READ | ((share & 2) ? FILE_SHARE_WRITE : 0);
    // A disposition other than the two create values opens an existing file and never makes one.
    DWORD how = disposition == kCreateAlways ? CREATE_ALWAYS
                : disposition == kCreateNew  ? CREATE_NEW
                                             : OPEN_EXISTING;
    // Must live until createFile returns, because secured points into it.
    OwnerOnlySecurity security;
    SECURITY_ATTRIBUTES* secured = ownerOnly ? ownerOnlySecurity(&security, 0) : nullptr;
    HANDLE h = sys().createFile(path, desired, shareMode, secured, how,
                                attributes ? attributes : FILE_ATTRIBUTE_ARCHIVE, nullptr);
    *out = h == INVALID_HANDLE_VALUE ? kInvalidHandle : reinterpret_cast<PlatformHandle>(h);
    return h == INVALID_HANDLE_VALUE ? fail(ERROR_OPEN_FAILED) : kPlatformOk;
}

PlatformError platformCloseFile(PlatformHandle h) {
    // Checked here so that the invalid value never reaches closeHandle.
    if (h == kInvalidHandle) return failWith(ERROR_INVALID_HANDLE);
    return sys().closeHandle(toHandle(h)) ? kPlatformOk : fail(ERROR_INVALID_HANDLE);
}

PlatformError platformSeek(PlatformHandle h, int64_t offset, int origin, int64_t* position) {
    // 0, 1 and 2 go to Windows unchanged as start, current position and end of the file.
    if (origin < 0 || origin > 2) return failWith(ERROR_INVALID_PARAMETER);
    // The offset travels as two halves, and Windows writes the upper half of the new position back
    // into high. An offset of -1 gives -1 in both halves, so the sign survives.
    LONG high = static_cast<LONG>(offset >> 32);
    // A low half of 0xFFFFFFFF is both the error mark and a valid position, such as 4294967295.
    // Only the last error tells them apart, so it has to be cleared first.
    SetLastError(NO_ERROR);
    DWORD low =
        SetFilePointer(toHandle(h), static_cast<LONG>(offset), &high, static_cast<DWORD>(origin));
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return fail(ERROR_SEEK);
    // A caller that only wants to move may pass null.
    if (position)
        *position =
            static_cast<int64_t>(static_cast<uint64_t>(static_cast<DWORD>(high)) << 32 | low);
    return kPlatformOk;
}

PlatformError platformFileSize(PlatformHandle h, int64_t* size) {
    DWORD high = 0;
    // Cleared for the same reason as in platformSeek: a file of 4294967295 bytes has the low half
    // that also marks an error.
    SetLastError(NO_ERROR);
    DWORD low = GetFileSize(toHandle(h), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return fail(ERROR_INVALID_HANDLE);
    *size = static_cast<int64_t>(static_cast<uint64_t>(high) << 32 | low);
    return kPlatformOk;
}

// Reading at the end of the file succeeds with *done at 0, so callers must test the count as well
// as the result. A failed read reports 0 bytes.
PlatformError platformRead(PlatformHandle h, void* buffer, uint32_t count, uint32_t* done) {
    DWORD got = 0;
    BOOL ok = sys().readFile(toHandle(h), buffer, count, &got, nullptr);
    *done = ok ? got : 0;
    return ok ? kPlatformOk : fail(ERROR_READ_FAULT);
}

PlatformError platformWrite(PlatformHandle h, const void* buffer, uint32_t count, uint32_t* done) {
    DWORD put = 0;
    // The count is passed on even when the write fails, unless it exceeds what was asked for; such
    // a count becomes 0.
    BOOL ok = sys().writeFile(toHandle(h), buffer, count, &put, nullptr);
    *done = put <= count ? put : 0;
    if (!ok) return fail(ERROR_WRITE_FAULT);
    // A file takes fewer bytes than given only when its disk is full.
    return put < count ? failWith(ERROR_DISK_FULL) : kPlatformOk;
}

PlatformError platformDeleteFile(const char* path) {
    return sys().deleteFile(path) ? kPlatformOk : fail(ERROR_ACCESS_DENIED);
}

PlatformError platformGetAttributes(const char* path, uint32_t* attributes) {
    *attributes = GetFileAttributesA(path);
    // INVALID_FILE_ATTRIBUTES stays in *attributes on failure, so test the result before looking
    // at single bits.
    return *attributes == INVALID_FILE_ATTRIBUTES ? fail(ERROR_FILE_NOT_FOUND) : kPlatformOk;
}

PlatformError platformSetAttributes(const char* path, uint32_t attributes) {
    return SetFileAttributesA(path, attributes) ? kPlatformOk : fail(ERROR_ACCESS_DENIED);
}

PlatformError platformCreateFolder(const char* path, int ownerOnly) {
    OwnerOnlySecurity security;
    // The 1 asks for inheritable entries, so files and folders made inside get the same access.
    SECURITY_ATTRIBUTES* secured = ownerOnly ? ownerOnlySecurity(&security, 1) : nullptr;
    return sys().createDirectory(path, secured) ? kPlatformOk : fail(ERROR_CANNOT_MAKE);
}

PlatformError platformRemoveFolder(const char* path) {
    return sys().removeDirectory(path) ? kPlatformOk : fail(ERROR_ACCESS_DENIED);
}

PlatformError platformSetFileTimes(PlatformHandle h, const uint64_t* creation,
                                   const uint64_t* access, const uint64_t* write) {
    // Only the times given are filled in; a null pointer is passed on as null, which leaves that
    // time of the file unchanged.
    FILETIME c, a, w;
    if (creation) c = split(*creation);
    if (access) a = split(*access);
    if (write) w = split(*write);
    if (!SetFileTime(toHandle(h), creation ? &c : nullptr, access ? &a : nullptr,
                     write ? &w : nullptr))
        return fail(ERROR_INVALID_HANDLE);
    return kPlatformOk;
}

// DOS dates hold local time, so the value is first unpacked as local and then moved to UTC. The
// date 0x5A21 is 1 January 2025: year 45 from 1980, month 1, day 1.
PlatformError platformDosTimeToFileTime(uint16_t dosDate, uint16_t dosTime, uint64_t* fileTime) {
    FILETIME local, utc;
    if (!DosDateTimeToFileTime(dosDate, dosTime, &local)) return fail(ERROR_INVALID_PARAMETER);
    if (!LocalFileTimeToFileTime(&local, &utc)) return fail(ERROR_INVALID_PARAMETER);
    *fileTime = join(utc);
    return kPlatformOk;
}

// The reverse order: to local time first, then packed. DOS time counts in steps of two seconds, so
// a round trip may not give back the exact value. The outputs are written only on success.
PlatformError platformFileTimeToDosTime(uint64_t fileTime, uint16_t* dosDate, uint16_t* dosTime) {
    FILETIME utc = split(fileTime), local;
    WORD date, time;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToDosDateTime(&local, &date, &time))
        return fail(ERROR_INVALID_PARAMETER);
    *dosDate = date;
    *dosTime = time;
    return kPlatformOk;
}

PlatformError platformFindFirst(const char* pathOrPattern, FindRecord* record) {
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA(pathOrPattern, &d);
    if (h == INVALID_HANDLE_VALUE) return fail(ERROR_FILE_NOT_FOUND);
    // Only the first match is wanted and d already holds it, so the search ends here and the
    // caller has nothing to close.
    FindClose(h);
    fillRecord(d, record);
    return kPlatformOk;
}

// Starts a search that the caller continues with platformFindNext and must end with
// platformFindClose. The first match is already in record, so use it before asking for the next.
// On failure *find is the invalid handle.
PlatformError platformFindFirstHandle(const char* pattern, FindRecord* record,
                                      PlatformHandle* find) {
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA(pattern, &d);
    *find = kInvalidHandle;
    if (h == INVALID_HANDLE_VALUE) return fail(ERROR_FILE_NOT_FOUND);
    fillRecord(d, record);
    *find = reinterpret_cast<PlatformHandle>(h);
    return kPlatformOk;
}

PlatformError platformFindNext(PlatformHandle find, FindRecord* record) {
    WIN32_FIND_DATAA d;
    if (find == kInvalidHandle) return failWith(ERROR_INVALID_HANDLE);
    // The normal end of a search also arrives as a failure, with ERROR_NO_MORE_FILES; the handle
    // stays open and still needs closing.
    if (!FindNextFileA(toHandle(find), &d)) return fail(ERROR_NO_MORE_FILES);
    fillRecord(d, record);
    return kPlatformOk;
}

void platformFindClose(PlatformHandle find) {
    // The invalid handle is ignored, so cleanup may run after a search that never started.
    if (find != kInvalidHandle) FindClose(toHandle(find));
}

}  // namespace zbx

// Process names, code pages, the profile reader, message boxes and the clock
// through KERNEL32 and USER32.
#include <windows.h>

#include "platform/platform.h"

namespace zbx {
namespace {

// While this is null, platformMessageBox shows the real MessageBoxA.
MessageBoxHook hook = nullptr;

// in (code page from) -> out (code page to), through UTF-16.
size_t recode(UINT from, UINT to, const char* in, char* out, size_t size) {
    // The output is emptied before the input is read, so the two must be different buffers. Every
    // later failure also leaves an empty text and returns 0.
    if (!out || size == 0) return 0;
    out[0] = 0;
    if (!in || !*in) return 0;
    // The length -1 makes the count include the terminator, so the buffers need no extra room:
    // "abc" gives 4.
    int wide = MultiByteToWideChar(from, 0, in, -1, nullptr, 0);
    if (wide <= 0) return 0;
    WCHAR* buffer = static_cast<WCHAR*>(HeapAlloc(GetProcessHeap(), 0, wide * sizeof(WCHAR)));
    if (!buffer) return 0;
    MultiByteToWideChar(from, 0, in, -1, buffer, wide);
    int need = WideCharToMultiByte(to, 0, buffer, -1, nullptr, 0, nullptr, nullptr);
    int n = 0;
    if (need > 0) {
        // Convert whole, then cut: the result is always terminated.
        char* whole = static_cast<char*>(HeapAlloc(GetProcessHeap(), 0, need));
        if (whole) {
            n = WideCharToMultiByte(to, 0, buffer, -1, whole, need, nullptr, nullptr);
            if (n > 0) lstrcpynA(out, whole, static_cast<int>(size));
            HeapFree(GetProcessHeap(), 0, whole);
        }
    }
    HeapFree(GetProcessHeap(), 0, buffer);
    if (n <= 0) {
        out[0] = 0;
        return 0;
    }
    out[size - 1] = 0;
    // After a cut this is the length that was kept, not the full one: ten single-byte characters
    // with a size of 8 give 7.
    return static_cast<size_t>(lstrlenA(out));
}

PlatformError failWith(DWORD error) {
    SetLastError(error);
    return error;
}

PlatformError copyPath(const char* in, char* out, size_t size) {
    if (!in || !out || size == 0) return failWith(ERROR_INVALID_PARAMETER);
    int len = lstrlenA(in);
    // A path that is too long is refused, not cut, because a cut path could name another file. The
    // terminator counts: 260 characters need a size of 261.
    if (static_cast<size_t>(len) + 1 > size) {
        out[0] = 0;
        return failWith(ERROR_FILENAME_EXCED_RANGE);
    }
    lstrcpynA(out, in, static_cast<int>(size));
    return kPlatformOk;
}

// GetTempPathA and its kin: the length, 0 on failure, size or more when it does not fit.
PlatformError nameResult(DWORD n, char* out, uint32_t size) {
    // A successful length leaves out the terminator, so it is below size: with a size of 272, 271
    // is the longest that fits. From 272 on the buffer was too small.
    if (n != 0 && n < size) return kPlatformOk;
    if (size) out[0] = 0;
    if (n != 0) return failWith(ERROR_FILENAME_EXCED_RANGE);
    // The error is read only for a result of 0, the one case where the system call has set it. A
    // code of 0 is replaced so that the failure is not taken for success.
    DWORD e = GetLastError();
    return failWith(e ? e : ERROR_PATH_NOT_FOUND);
}

}  // namespace

PlatformError platformTempPath(char* out, uint32_t size) {
    return nameResult(GetTempPathA(size, out), out, size);
}

PlatformError platformOwnPath(char* out, uint32_t size) {
    // When the path does not fit, GetModuleFileNameA cuts it and returns size itself; nameResult
    // then empties the buffer and reports the path as too long.
    return nameResult(GetModuleFileNameA(nullptr, out, size), out, size);
}

PlatformError platformCurrentFolder(char* out, uint32_t size) {
    return nameResult(GetCurrentDirectoryA(size, out), out, size);
}

PlatformError platformSetCurrentFolder(const char* path) {
    if (SetCurrentDirectoryA(path)) return kPlatformOk;
    DWORD e = GetLastError();
    return failWith(e ? e : ERROR_PATH_NOT_FOUND);
}

size_t platformOemToAnsi(const char* in, char* out, size_t size) {
    return recode(CP_OEMCP, CP_ACP, in, out, size);
}
size_t platformAnsiToOem(const char* in, char* out, size_t size) {
    return recode(CP_ACP, CP_OEMCP, in, out, size);
}
size_t platformAnsiToUtf8(const char* in, char* out, size_t size) {
    return recode(CP_ACP, CP_UTF8, in, out, size);
}
size_t platformUtf8ToAnsi(const char* in, char* out, size_t size) {
    return recode(CP_UTF8, CP_ACP, in, out, size);
}

// The native and the system form of a path are the same on Windows, so both directions come down
// to a copy with a length check.
PlatformError platformNativePath(const char* path, char* out, size_t size) {
    return copyPath(path, out, size);
}
PlatformError platformSystemPath(const char* nativePath, char* out, size_t size) {
    return copyPath(nativePath, out, size);
}

char* platformCharUpper(char* buffer) {
    if (buffer) CharUpperA(buffer);
    return buffer;
}
const char* platformCharNext(const char* position) {
    return position ? CharNextA(position) : position;
}
const char* platformCharPrev(const char* start, const char* position) {
    return (start && position) ? CharPrevA(start, position) : start;
}
int platformCompareNoCase(const char* a, const char* b) {
    // Null counts as an empty text, so two nulls compare equal.
    return lstrcmpiA(a ? a : "", b ? b : "");
}

uint32_t platformProfileString(const char* section, const char* key, const char* defaultText,
                               char* out, uint32_t size, const char* path) {
    if (!out || size == 0) return 0;
    return GetPrivateProfileStringA(section, key, defaultText ? defaultText : "", out, size, path);
}

void platformSetMessageBoxHook(MessageBoxHook newHook) {
    hook = newHook;
}

int platformMessageBox(void* owner, const char* text, const char* caption, uint32_t style) {
    // The hook replaces the box entirely: its return value goes to the caller as the button
    // pressed.
    if (hook) return hook(owner, text, caption, style);
    return MessageBoxA(static_cast<HWND>(owner), text, caption, style);
}

uint32_t platformTickCount() {
    // The count wraps to 0 after about 49.7 days. Subtract two readings as unsigned numbers to get
    // a span that survives the wrap.
    return GetTickCount();
}
void platformSleep(uint32_t milliseconds) {
    Sleep(milliseconds);
}

PlatformError platformLastError() {
    return GetLastError();
}

int platformErrorIsExists(PlatformError error) {
    // Windows uses both codes: creating a file that must be new fails with the first, creating a
    // folder with the second.
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

size_t platformErrorText(PlatformError error, char* out, size_t size) {
    if (!out || size == 0) return 0;
    // IGNORE_INSERTS is needed because some system texts hold placeholders such as %1, and no
    // arguments are passed for them.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             error, 0, out, static_cast<DWORD>(size), nullptr);
    // wsprintfA takes no buffer size, hence the test: the longest result, "error 4294967295",
    // needs 17 bytes with its terminator. A smaller buffer than 24 gets an empty text.
    if (n == 0) wsprintfA(out, size >= 24 ? "error %lu" : "", static_cast<unsigned long>(error));
    size_t length = static_cast<size_t>(lstrlenA(out));
    // The system's texts end in ".\r\n".
    while (length && (out[length - 1] == '\n' || out[length - 1] == '\r' ||
                      out[length - 1] == ' ' || out[length - 1] == '.'))
        out[--length] = 0;
    return length;
}

uint32_t platformTimeSeconds() {
    FILETIME t;
    GetSystemTimeAsFileTime(&t);
    uint64_t v = static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
    // FILETIME counts 100-nanosecond steps since 1601. Dividing gives seconds, and 11644473600 is
    // the number of seconds from 1601 to 1970, so 116444736000000000 becomes 0.
    return static_cast<uint32_t>(v / 10000000ull - 11644473600ull);
}

}  // namespace zbx

// Process names, code pages, the profile reader, message boxes and the clock
// through KERNEL32 and USER32.
#include <windows.h>

#include "platform/platform.h"

namespace zbx {
namespace {

MessageBoxHook hook = nullptr;

// in (code page from) -> out (code page to), through UTF-16.
size_t recode(UINT from, UINT to, const char* in, char* out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    if (!in || !*in) return 0;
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
    return static_cast<size_t>(lstrlenA(out));
}

int copyPath(const char* in, char* out, size_t size) {
    if (!in || !out || size == 0) return 0;
    int len = lstrlenA(in);
    if (static_cast<size_t>(len) + 1 > size) {
        out[0] = 0;
        return 0;
    }
    lstrcpynA(out, in, static_cast<int>(size));
    return 1;
}

}  // namespace

uint32_t platformTempPath(char* out, uint32_t size) {
    DWORD n = GetTempPathA(size, out);
    if (n == 0 || n >= size) {
        if (size) out[0] = 0;
        return 0;
    }
    return n;
}

uint32_t platformOwnPath(char* out, uint32_t size) {
    DWORD n = GetModuleFileNameA(nullptr, out, size);
    if (n == 0 || n >= size) {
        if (size) out[0] = 0;
        return 0;
    }
    return n;
}

uint32_t platformCurrentFolder(char* out, uint32_t size) {
    DWORD n = GetCurrentDirectoryA(size, out);
    if (n == 0 || n >= size) {
        if (size) out[0] = 0;
        return 0;
    }
    return n;
}

int platformSetCurrentFolder(const char* path) {
    return SetCurrentDirectoryA(path) ? 1 : 0;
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

int platformNativePath(const char* path, char* out, size_t size) {
    return copyPath(path, out, size);
}
int platformSystemPath(const char* nativePath, char* out, size_t size) {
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
    if (hook) return hook(owner, text, caption, style);
    return MessageBoxA(static_cast<HWND>(owner), text, caption, style);
}

uint32_t platformTickCount() {
    return GetTickCount();
}
void platformSleep(uint32_t milliseconds) {
    Sleep(milliseconds);
}

uint32_t platformTimeSeconds() {
    FILETIME t;
    GetSystemTimeAsFileTime(&t);
    uint64_t v = static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
    return static_cast<uint32_t>(v / 10000000ull - 11644473600ull);
}

}  // namespace zbx

// The KERNEL32 calls under the Win32 file layer, in one table that tests can
// swap for failing ones (the POSIX layer keeps the same kind of table).
#pragma once

#include <windows.h>

namespace zbx {

struct Win32SystemCalls {
    HANDLE(WINAPI* createFile)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    BOOL(WINAPI* closeHandle)(HANDLE);
    BOOL(WINAPI* readFile)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI* writeFile)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
    BOOL(WINAPI* deleteFile)(LPCSTR);
    BOOL(WINAPI* createDirectory)(LPCSTR, LPSECURITY_ATTRIBUTES);
    BOOL(WINAPI* removeDirectory)(LPCSTR);
    BOOL(WINAPI* moveFileEx)(LPCSTR, LPCSTR, DWORD);
};

// The calls in use.
const Win32SystemCalls& win32SystemCalls();
// Puts `calls` in use (null: KERNEL32's own) and returns the table used before.
const Win32SystemCalls* win32SetSystemCalls(const Win32SystemCalls* calls);

}  // namespace zbx

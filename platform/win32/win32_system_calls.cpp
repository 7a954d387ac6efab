/*
 * Keeps a pointer to the table of system calls in use. A table that is set is not copied, so it
 * must stay alive until another replaces it.
 */
#include "platform/win32/win32_system_calls.h"

namespace zbx {
namespace {

// The entries are matched to the struct's fields by position, so both must keep the same order.
const Win32SystemCalls kSystem = {
    CreateFileA, CloseHandle,      ReadFile,         WriteFile,
    DeleteFileA, CreateDirectoryA, RemoveDirectoryA, MoveFileExA,
};

const Win32SystemCalls* inUse = &kSystem;

}  // namespace

const Win32SystemCalls& win32SystemCalls() {
    return *inUse;
}

const Win32SystemCalls* win32SetSystemCalls(const Win32SystemCalls* calls) {
    const Win32SystemCalls* before = inUse;
    inUse = calls ? calls : &kSystem;
    return before;
}

}  // namespace zbx

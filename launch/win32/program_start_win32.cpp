// Starting the configured program with ShellExecuteExA, keeping its process
// handle so the wait can tell when the started process itself has ended.
#include <windows.h>

#include <shellapi.h>

#include "launch/launch_platform.h"
#include "launch/program_exit_code.h"
#include "launch/win32/system_library.h"

namespace zbx {

namespace {
using ShellExecuteExProc = BOOL(WINAPI*)(SHELLEXECUTEINFOA*);
HANDLE startedProcess = nullptr;
}  // namespace

int startProgram(void* ownerWindow, const char* programPath, const char* parameters) {
    releaseStartedProcess();
    HMODULE shell = static_cast<HMODULE>(loadSystemLibrary("SHELL32.DLL"));
    if (!shell) return 0;
    auto execute = reinterpret_cast<ShellExecuteExProc>(
        reinterpret_cast<void*>(GetProcAddress(shell, "ShellExecuteExA")));
    int started = 0;
    if (execute) {
        SHELLEXECUTEINFOA info;
        ZeroMemory(&info, sizeof info);
        info.cbSize = sizeof info;
        // No system error box: the run reports its own error (or, silent, none).
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
        info.hwnd = static_cast<HWND>(ownerWindow);
        info.lpVerb = "open";
        info.lpFile = programPath;
        info.lpParameters = parameters ? parameters : "";
        info.lpDirectory = nullptr;
        info.nShow = SW_SHOW;
        BOOL ok = execute(&info);
        if (ok && reinterpret_cast<INT_PTR>(info.hInstApp) > 32) {
            started = 1;
            startedProcess = info.hProcess;
        } else if (info.hProcess) {
            CloseHandle(info.hProcess);
        }
    }
    // SHELL32 stays loaded: a started program may still be talking to its
    // shell parts (DDE), and the process ends soon anyway.
    return started;
}

int startedProcessEnded() {
    if (!startedProcess) return 1;
    return WaitForSingleObject(startedProcess, 0) == WAIT_OBJECT_0 ? 1 : 0;
}

void releaseStartedProcess() {
    DWORD code = 0;
    if (startedProcess && WaitForSingleObject(startedProcess, 0) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(startedProcess, &code))
        noteProgramExitCode(code);
    if (startedProcess) CloseHandle(startedProcess);
    startedProcess = nullptr;
}

}  // namespace zbx

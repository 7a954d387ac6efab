// Starting the configured program with ShellExecuteExA, keeping its process
// handle so the wait can tell when the started process itself has ended, and
// its job so the wait can include what it starts.
#include <windows.h>

#include <shellapi.h>

#include "files/shared_helpers.h"
#include "launch/launch_platform.h"
#include "launch/program_exit_code.h"
#include "launch/win32/process_job.h"
#include "launch/win32/system_library.h"

namespace zbx {

namespace {
using ShellExecuteExProc = BOOL(WINAPI*)(SHELLEXECUTEINFOA*);
HANDLE startedProcess = nullptr;
char startedPath[MAX_PATH + 16];
}  // namespace

int startProgram(void* ownerWindow, const char* programPath, const char* parameters) {
    releaseStartedProcess();
    HMODULE shell = static_cast<HMODULE>(loadSystemLibrary("SHELL32.DLL"));
    if (!shell) return 0;
    auto execute = reinterpret_cast<ShellExecuteExProc>(
        reinterpret_cast<void*>(GetProcAddress(shell, "ShellExecuteExA")));
    int started = 0;
    strCopy(startedPath, sizeof startedPath, programPath);
    if (execute) {
        prepareRunJob();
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
            adoptIntoRunJob(startedProcess);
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

int isStartedProgram(const char* path) {
    return startedPath[0] && lstrcmpiA(startedPath, path) == 0 ? 1 : 0;
}

int startedProcessTreeEnded() {
    return startedProcessEnded() && runJobFinished() ? 1 : 0;
}

void releaseStartedProcess() {
    DWORD code = 0;
    if (startedProcess && WaitForSingleObject(startedProcess, 0) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(startedProcess, &code))
        noteProgramExitCode(code);
    if (startedProcess) CloseHandle(startedProcess);
    startedProcess = nullptr;
    startedPath[0] = 0;
}

}  // namespace zbx

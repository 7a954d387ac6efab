// Entry point of the stub on Win32 (GUI program, no console). The command
// line and show state are not used.
#include <windows.h>

#include "launch/win32/system_library.h"
#include "shell/startup.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // Before anything can load a DLL: only from the system folder.
    zbx::hardenDllSearch();
    return zbx::sfxMain(instance);
}

// Entry point of the stub on Win32 (GUI program, no console). The command
// line and show state are not used.
#include <windows.h>

#include "shell/startup.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    return zbx::sfxMain(instance);
}

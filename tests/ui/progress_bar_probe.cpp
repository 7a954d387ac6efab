// Shows the installer's progress bar control alone at a known pixel size and
// percentage, so a test can check its painting on a screenshot.
//   progress-bar-probe PERCENT
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "ui/win32/win32_ui.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    int percent = std::atoi(commandLine);
    char title[64];
    std::snprintf(title, sizeof title, "progress-probe-%d", percent);
    HWND window = CreateWindowExA(0, "STATIC", title, WS_POPUP | WS_VISIBLE | WS_CAPTION, 100,
                                  100, 330, 80, nullptr, nullptr, instance, nullptr);
    HWND bar = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFT, 10, 10, 304, 20,
                               window, nullptr, instance, nullptr);
    zbx::subclassProgressBar(bar);
    SendMessageA(bar, WM_SETTEXT, percent, reinterpret_cast<LPARAM>("setup.exe"));
    DWORD start = GetTickCount();
    MSG msg;
    while (GetTickCount() - start < 20000) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        Sleep(20);
    }
    return 0;
}

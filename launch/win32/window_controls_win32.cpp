/*
 * Switches dialog controls and minimizes windows, doing nothing for a null window, as in a silent
 * run, or for an item the dialog does not have.
 */
#include <windows.h>

#include "launch/launch_platform.h"

namespace zbx {

void enableDialogItem(void* window, int item, int enable) {
    if (!window) return;
    HWND control = GetDlgItem(static_cast<HWND>(window), item);
    if (control) EnableWindow(control, enable ? TRUE : FALSE);
}

void showDialogItem(void* window, int item, int show) {
    if (!window) return;
    HWND control = GetDlgItem(static_cast<HWND>(window), item);
    if (control) ShowWindow(control, show ? SW_SHOW : SW_HIDE);
}

void minimizeWindow(void* window) {
    if (window) ShowWindow(static_cast<HWND>(window), SW_MINIMIZE);
}

}  // namespace zbx

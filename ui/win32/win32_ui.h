// Shared pieces of the Win32 user interface.
#pragma once

#include <windows.h>

namespace zbx {

constexpr int kIdProgressBar = 1050;

// Replaces the window procedure of the progress bar control.
void subclassProgressBar(HWND control);

}  // namespace zbx

// The dialog run of the self-extractor and the helpers every prompt uses.
#pragma once

namespace zbx {

// The dialog run: a modal window (Win32) or the console host (POSIX).
void runMainDialog();
// Dispatches every waiting window message, never waits.
void pumpMessages();
// Centres window over reference (the desktop when null), kept on screen.
void centerWindow(void* window, void* reference);
// The cancel command: the same decision whether the button was pressed or,
// on a terminal, Ctrl-C. Returns 1 when the run is cancelled, 0 when the user
// chose to go on waiting.
int cancelCommand();

}  // namespace zbx

// The main dialog of the self-extractor.
#pragma once

namespace zbx {

void runMainDialog();  // the dialog run (Win32 dialog; POSIX console host)
void pumpMessages();   // dispatches every queued window message, never waits
void centerWindow(void* window, void* reference);

}  // namespace zbx

// Libraries from the system folder only: a stub started from a downloads
// folder must not pick up a planted DLL of the same name.
#pragma once

namespace zbx {

// Restricts the DLL search of the process to the system folder where the
// platform offers it (SetDefaultDllDirectories). Call first thing in WinMain.
void hardenDllSearch();
// LoadLibraryA on <system folder>\name; returns the HMODULE or null.
void* loadSystemLibrary(const char* name);

}  // namespace zbx

// What the installation run needs from the operating system beyond the
// platform layer: starting the program, the state of the started process,
// the main dialog's controls and the download mark of the extracted files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zbx {

// Starts programPath ("open", parameters as given, current folder as it is).
// 1 started, 0 the platform refused it. The process is remembered until
// releaseStartedProcess.
int startProgram(void* ownerWindow, const char* programPath, const char* parameters);
// 1 once the process started last has ended (or none is known), 0 while it runs.
int startedProcessEnded();
// 1 when path names the program started last.
int isStartedProgram(const char* path);
// 1 once the started process and every process it started have ended (a
// Win32 job; on POSIX the descendants, which this process reaps). Where they
// cannot be followed, the started process alone counts.
int startedProcessTreeEnded();
void releaseStartedProcess();

// Controls of the main dialog; no-ops for a null window and on POSIX.
void enableDialogItem(void* window, int item, int enable);
void showDialogItem(void* window, int item, int show);
void minimizeWindow(void* window);

// Gives every file below folder the download mark that sourceFile carries
// (the Zone.Identifier stream on Win32); nothing when it carries none.
void propagateDownloadMark(const char* sourceFile, const char* folder);

// Splits a parameter text into arguments by the Win32 command-line rules
// (blanks separate, double quotes group, backslashes before a quote escape
// it). Writes at most maxArguments pointers into args, each pointing into
// storage (size bytes). Returns the number of arguments, or -1 when they do
// not fit.
int splitParameters(const char* text, char* storage, size_t size, char** args, int maxArguments);

}  // namespace zbx

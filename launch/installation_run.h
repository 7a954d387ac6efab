// The installation run: extract into a fresh temporary folder, start the
// configured program there, wait until it has ended, remove the folder.
#pragma once

#include <cstdint>

namespace zbx {

// Set once the run has named its temporary folder; a cancel after that
// counts as 28001.
extern uint32_t tempFolderTaken;
// 1 from the start of the wait until the program has been seen ending.
extern uint32_t waitingForProgram;

// The whole run; the outcome is runResult.
void installationRun();
// Waits until a process running folder\programName has been seen and has
// ended, then (bounded) for what the started program left running. Sets
// runResult to 28001 when cancelled.
void waitForProgram(const char* folder, const char* programName);
// Waits until the started program and what it started have ended, at most
// limitMs; hides the dialog (once, *hidden) while they run. 1 done or limit
// reached, 0 cancelled (runResult 28001).
int waitForLeftRunning(uint32_t limitMs, int* hidden);
// 1 when a running process's executable matches path, else 0.
int isProgramRunning(const char* path);
// Removes folderPath with everything matching fileMask below it, and the
// numbered parent of a ...\<digits>\Temp folder. 1 when nothing failed.
int removeTempFolder(const char* folderPath, const char* fileMask);

}  // namespace zbx

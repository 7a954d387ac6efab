// The installation run and the wait for the started program.
#include "launch/installation_run.h"

#include "engine/engine_types.h"
#include "engine/files/path_helpers.h"
#include "engine/files/shared_helpers.h"
#include "launch/launch_platform.h"
#include "launch/temp_folder.h"
#include "platform/platform.h"
#include "shell/sfx_state.h"

// The driver's two passes (shell/extraction_driver.h); declared here so this
// file does not depend on the engine's class header.
namespace zbx {
EngineError listAndVerifyPass();
EngineError extractionPass(const char* folder);
}  // namespace zbx
#include "ui/main_dialog.h"

namespace zbx {

uint32_t tempFolderTaken = 0;
uint32_t waitingForProgram = 0;

namespace {

constexpr int kStartButton = 1;
constexpr int kAboutButton = 1010;
constexpr int kProgressBar = 1050;
// Once the started process has ended, the wait program gets this long to
// show up before the wait counts it as over (it may never have been listed).
constexpr uint32_t kUnseenAfterExitMs = 10000;

// Stays responsive for about a second.
void pauseAboutOneSecond() {
    uint32_t noted = platformTickCount();
    for (;;) {
        pumpMessages();
        uint32_t now = platformTickCount();
        if (now < noted || now - noted > 1000) return;
        platformSleep(100);
    }
}

}  // namespace

void waitForProgram(const char* folder, const char* programName) {
    char target[kPathSize];
    strCopy(target, sizeof target, folder);
    strAppend(target, sizeof target, "\\");
    strAppend(target, sizeof target, programName);
    waitingForProgram = 1;

    // Phase 1: until the program has been seen.
    int endSeen = 0;
    uint32_t endSeenAt = 0;
    while (!isProgramRunning(target)) {
        pumpMessages();
        if (cancelRequested) {
            runResult = kErrCancelled;
            return;
        }
        if (startedProcessEnded()) {
            uint32_t now = platformTickCount();
            if (!endSeen) {
                endSeen = 1;
                endSeenAt = now;
            } else if (now - endSeenAt >= kUnseenAfterExitMs) {
                waitingForProgram = 0;
                return;
            }
        }
        platformSleep(100);
    }

    // Phase 2: until it has ended.
    showDialogItem(mainWindow, kProgressBar, 0);
    minimizeWindow(mainWindow);
    pumpMessages();
    for (;;) {
        pauseAboutOneSecond();
        startedProcessEnded();  // collects the started process once it is done
        if (!isProgramRunning(target)) {
            waitingForProgram = 0;
            return;
        }
        pumpMessages();
        if (cancelRequested) {
            runResult = kErrCancelled;
            return;
        }
        platformSleep(100);
    }
}

void installationRun() {
    runResult = listAndVerifyPass();
    if (runResult != 0) return;

    char savedFolder[kPathSize] = {0};
    platformCurrentFolder(savedFolder, sizeof savedFolder);

    if (!sfxConfig.silent) {
        enableDialogItem(mainWindow, kStartButton, 0);
        enableDialogItem(mainWindow, kAboutButton, 0);
        showDialogItem(mainWindow, kProgressBar, 1);
    }

    char folder[kPathSize] = {0};
    if (!takeTempFolder(folder, sizeof folder)) {
        runResult = kErrOpenFailed;
        return;
    }
    tempFolderTaken = 1;

    runResult = extractionPass(folder);
    if (runResult == 0) {
        propagateDownloadMark(ownPath, folder);
        platformSetCurrentFolder(folder);
        char program[kPathSize];
        strCopy(program, sizeof program, folder);
        strAppend(program, sizeof program, "\\");
        strAppend(program, sizeof program, sfxConfig.runCommand);
        if (!startProgram(mainWindow, program, runParameters)) {
            runResult = kErrRunFailed;
        } else {
            waitForProgram(folder, sfxConfig.waitProgram);
        }
        releaseStartedProcess();
    }

    if (savedFolder[0]) platformSetCurrentFolder(savedFolder);
    removeTempFolder(folder, "*.*");
}

}  // namespace zbx

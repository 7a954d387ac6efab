// The installation run and the wait for the started program.
#include "launch/installation_run.h"

#include "common/engine_types.h"
#include "files/path_helpers.h"
#include "files/shared_helpers.h"
#include "launch/launch_platform.h"
#include "launch/run_host.h"
#include "launch/sfx_state.h"
#include "launch/temp_folder.h"
#include "platform/platform.h"

namespace zbx {

uint32_t tempFolderTaken = 0;
uint32_t waitingForProgram = 0;

namespace {

constexpr int kStartButton = 1;
constexpr int kAboutButton = 1010;
constexpr int kProgressBar = 1050;
// Once the started process has ended, a wait program other than it gets this
// long to show up before the wait counts it as over (it may never have been
// listed).
constexpr uint32_t kUnseenAfterExitMs = 10000;
// What the started program left running is waited for this long after the
// wait program has ended; a longer-lived process (the installed application
// started at the end of setup, a tray program) would otherwise keep the run
// from ending at all.
constexpr uint32_t kLeftRunningLimitMs = 30000;

// Stays responsive for about a second.
void pauseAboutOneSecond() {
    uint32_t noted = platformTickCount();
    for (;;) {
        pumpHostMessages();
        uint32_t now = platformTickCount();
        if (now < noted || now - noted > 1000) return;
        platformSleep(100);
    }
}

int cancelSeen() {
    if (!cancelRequested) return 0;
    runResult = kErrCancelled;
    return 1;
}

void hideWhileWaiting(int* hidden) {
    if (*hidden) return;
    *hidden = 1;
    showDialogItem(mainWindow, kProgressBar, 0);
    minimizeWindow(mainWindow);
    pumpHostMessages();
}

// Phase 1: 1 once the program has been seen running, 0 when the wait is over
// without it, -1 on a cancel.
int waitUntilSeen(const char* target) {
    int sameProgram = isStartedProgram(target);
    int endSeen = 0;
    uint32_t endSeenAt = 0;
    for (;;) {
        int ended = startedProcessEnded();
        if (isProgramRunning(target)) return 1;
        // The started program itself is the one waited for: it has ended
        // (perhaps before any listing could see it) and no copy runs.
        if (ended && sameProgram) return 0;
        pumpHostMessages();
        if (cancelSeen()) return -1;
        if (ended) {
            uint32_t now = platformTickCount();
            if (!endSeen) {
                endSeen = 1;
                endSeenAt = now;
            } else if (now - endSeenAt >= kUnseenAfterExitMs) {
                return 0;
            }
        }
        platformSleep(100);
    }
}

}  // namespace

int waitForLeftRunning(uint32_t limitMs, int* hidden) {
    uint32_t begin = platformTickCount();
    while (!startedProcessTreeEnded()) {
        if (platformTickCount() - begin >= limitMs) return 1;
        hideWhileWaiting(hidden);
        pumpHostMessages();
        if (cancelSeen()) return 0;
        platformSleep(100);
    }
    return 1;
}

void waitForProgram(const char* folder, const char* programName) {
    char target[kPathSize];
    strCopy(target, sizeof target, folder);
    strAppend(target, sizeof target, "\\");
    strAppend(target, sizeof target, programName);
    waitingForProgram = 1;

    int seen = waitUntilSeen(target);
    if (seen < 0) return;
    int hidden = 0;
    // Phase 2: until it has ended.
    if (seen) {
        hideWhileWaiting(&hidden);
        for (;;) {
            pauseAboutOneSecond();
            startedProcessEnded();  // collects the started process once it is done
            if (!isProgramRunning(target)) break;
            pumpHostMessages();
            if (cancelSeen()) return;
            platformSleep(100);
        }
    }
    // Phase 3: what setup started and left running, within a bound.
    if (!waitForLeftRunning(kLeftRunningLimitMs, &hidden)) return;
    waitingForProgram = 0;
}

void installationRun() {
    runResult = runHost.listAndVerifyPass();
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

    runResult = runHost.extractionPass(folder);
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

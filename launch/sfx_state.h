// Process-wide state of the self-extractor: the configuration read from the
// payload block, the settings derived from it, and the run's outcome.
#pragma once

#include <cstdint>

namespace zbx {

struct SfxConfig {
    uint32_t mode, spare1, spare2;
    char messageCaption[256];
    char messageText[4096];
    uint32_t messageStyle;
    char aboutText[256];
    char extractFolder[272];
    char folderRunCommand[272];
    uint32_t overwriteWithoutAsking, silent;
    char welcomeText[256];
    char runCommand[272];
    char waitProgram[272];
    char spare3[256];
    uint32_t spare4, spare5;
};

extern SfxConfig sfxConfig;
extern char runParameters[272];
extern uint32_t overwriteAll, verifyAtStart, messageFirst;
extern char ownPath[272];
extern uint32_t runResult;    // EngineError or 0 (or exit code after the silent run)
extern void* instanceHandle;  // HINSTANCE on Win32, null on POSIX
extern void* mainWindow;      // HWND of the main dialog, null in a silent run
extern volatile uint32_t cancelRequested;
// Set once a pass has opened the archive with the password typed for it.
extern uint32_t archivePasswordKnown;

}  // namespace zbx

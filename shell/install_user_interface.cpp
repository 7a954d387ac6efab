/*
 * Connects the user interface to the extraction passes and to runHost by storing function
 * pointers. Until it has run, no callbacks are filled, no signature dialog appears and signing
 * times are plain numbers.
 */
#include "launch/run_host.h"
#include "shell/extraction_driver.h"
#include "shell/startup.h"
#include "ui/host_callbacks.h"
#include "ui/main_dialog.h"
#include "ui/prompts.h"

namespace zbx {
namespace {

void showSignatureDialogHook(const char* text) { showSignatureText(text); }

}  // namespace

void installUserInterface() {
    fillShellCallbacks = &fillShellHostCallbacks;
    showSignatureDialog = &showSignatureDialogHook;
    formatSigningTime = &formatSigningTimeForUser;
    runHost.listAndVerifyPass = &listAndVerifyPass;
    runHost.extractionPass = &extractionPass;
    runHost.pumpMessages = &pumpMessages;
}

}  // namespace zbx

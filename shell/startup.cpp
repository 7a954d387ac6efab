#include "shell/startup.h"

#include "common/exit_codes.h"
#include "launch/installation_run.h"
#include "launch/program_exit_code.h"
#include "launch/sfx_state.h"
#include "platform/platform.h"
#include "shell/payload_scan.h"
#include "ui/language_table.h"
#include "ui/main_dialog.h"

namespace zbx {
namespace {

// An author may have the installer end with the setup program's own exit
// code; failures of the installer itself keep their mapped codes.
bool passedOnExitCode(int* exitCode) {
    uint32_t code = 0;
    if (runResult != 0 || !(sfxConfig.spare4 & kPassExitCodeFlag) || !programExitCode(&code))
        return false;
    *exitCode = static_cast<int>(code);
    return true;
}

}  // namespace

int sfxMain(void* instance) {
    instanceHandle = instance;
    if (platformOwnPath(ownPath, sizeof(ownPath))) ownPath[0] = 0;
    int code = payloadScan();
    if (code != 0) return code;
    installUserInterface();
    if (sfxConfig.silent) {
        mainWindow = nullptr;
        installationRun();
        int passed = 0;
        if (passedOnExitCode(&passed)) return passed;
        if (runResult != 0) runResult = static_cast<uint32_t>(exitCodeFor(runResult));
        return static_cast<int>(runResult);
    }
    runMainDialog();
    int passed = 0;
    if (passedOnExitCode(&passed)) return passed;
    if (runResult == 0) return 0;
    return showRunErrorMessage();
}

}  // namespace zbx

#include "shell/startup.h"

#include "launch/installation_run.h"
#include "platform/platform.h"
#include "shell/exit_codes.h"
#include "shell/payload_scan.h"
#include "shell/sfx_state.h"
#include "ui/language_table.h"
#include "ui/main_dialog.h"

namespace zbx {

int sfxMain(void* instance) {
    instanceHandle = instance;
    if (!platformOwnPath(ownPath, sizeof(ownPath))) ownPath[0] = 0;
    int code = payloadScan();
    if (code != 0) return code;
    installUserInterface();
    if (sfxConfig.silent) {
        mainWindow = nullptr;
        installationRun();
        if (runResult != 0) runResult = static_cast<uint32_t>(exitCodeFor(runResult));
        return static_cast<int>(runResult);
    }
    runMainDialog();
    if (runResult == 0) return 0;
    return showRunErrorMessage();
}

}  // namespace zbx

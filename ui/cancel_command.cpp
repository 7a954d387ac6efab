#include "launch/installation_run.h"
#include "launch/sfx_state.h"
#include "platform/platform.h"
#include "ui/language_table.h"
#include "ui/main_dialog.h"

namespace zbx {

// While the started program runs the user is asked first; before the run has
// taken its temporary folder nothing is recorded, afterwards the run ends as
// cancelled (28001).
int cancelCommand() {
    if (waitingForProgram) {
        int answer = platformMessageBox(mainWindow, languageText(54), languageText(50),
                                        kMbYesNo | kMbIconInformation);
        if (answer != kIdYes) return 0;
        runResult = 28001;
    } else if (tempFolderTaken) {
        runResult = 28001;
    }
    cancelRequested = 1;
    return 1;
}

}  // namespace zbx

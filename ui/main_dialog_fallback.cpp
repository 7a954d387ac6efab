// Stand-in until the real dialog exists. It shows nothing and runs nothing,
// so it must not end as a success: runResult reports the run as unavailable.
#include "engine/engine_types.h"
#include "shell/sfx_state.h"
#include "ui/main_dialog.h"

namespace zbx {

void runMainDialog() {
    if (runResult == 0) runResult = kErrNotAvailable;
}
void pumpMessages() {}
void centerWindow(void*, void*) {}

}  // namespace zbx

// Placeholder until the run lands: reports "not available".
#include "launch/installation_run.h"

namespace zbx {

extern uint32_t runResult;  // shell state

uint32_t tempFolderTaken = 0;
uint32_t waitingForProgram = 0;

void installationRun() {
    runResult = 28066;
}
void waitForProgram(const char*, const char*) {}
int isProgramRunning(const char*) {
    return 0;
}
int removeTempFolder(const char*, const char*) {
    return 0;
}

}  // namespace zbx

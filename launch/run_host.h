// What the installation run needs from the layers above it: the shell's two
// passes over the installer's own archive and the user interface's message
// pump. The shell fills it once at start-up, before any run.
#pragma once

#include "common/engine_types.h"

namespace zbx {

struct RunHost {
    // 0 or the engine's error.
    EngineError (*listAndVerifyPass)();
    // 0 or the engine's error.
    EngineError (*extractionPass)(const char* folder);
    // Dispatches every waiting window message, never waits; null without a
    // user interface.
    void (*pumpMessages)();
};

extern RunHost runHost;

// Calls runHost.pumpMessages when there is one.
void pumpHostMessages();

}  // namespace zbx

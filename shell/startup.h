// Start-up of the self-extractor, shared by both entry points.
#pragma once

namespace zbx {

// Runs the whole program and returns the process exit code.
int sfxMain(void* instance);
// Sets the user interface's routines into the extraction driver (host
// callbacks, signature dialog, date formatting) and the driver's passes and
// the message pump into the installation run. Called once at start-up,
// before the silent run or the dialog run.
void installUserInterface();

}  // namespace zbx

// Start-up of the self-extractor, shared by both entry points.
#pragma once

namespace zbx {

// Runs the whole program and returns the process exit code.
int sfxMain(void* instance);

}  // namespace zbx

// The exit code of the started setup program, for installers whose author
// chose to pass it on instead of the installer's own exit-code map.
#pragma once

#include <cstdint>

namespace zbx {

// Bit of the payload field spare4: pass on the setup program's exit code.
constexpr uint32_t kPassExitCodeFlag = 0x1;

// Called by the program start when the started process has ended.
void noteProgramExitCode(uint32_t code);
// 1 with the code once the started process was seen ending, else 0.
int programExitCode(uint32_t* code);

}  // namespace zbx

/*
 * Remembers the last noted exit code and whether one was noted.
 */
#include "launch/program_exit_code.h"

namespace zbx {
namespace {

int known = 0;
uint32_t lastCode = 0;

}  // namespace

void noteProgramExitCode(uint32_t code) {
    known = 1;
    lastCode = code;
}

int programExitCode(uint32_t* code) {
    // Until then *code is left untouched.
    if (known && code) *code = lastCode;
    return known;
}

}  // namespace zbx

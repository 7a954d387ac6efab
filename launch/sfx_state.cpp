/*
 * Defines the run's shared state; static storage starts the numbers at 0, texts empty and pointers
 * null.
 */
#include "launch/sfx_state.h"

namespace zbx {

SfxConfig sfxConfig;
char runParameters[272];
uint32_t overwriteAll, verifyAtStart, messageFirst;
char ownPath[272];
uint32_t runResult;
void* instanceHandle;
void* mainWindow;
volatile uint32_t cancelRequested;
uint32_t archivePasswordKnown;

}  // namespace zbx

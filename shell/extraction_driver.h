// The self-extractor's two passes over its own archive: list and verify
// (every header of every volume and the signature), then extraction of the
// whole archive into a folder.
#pragma once

#include <cstdint>

#include "engine/archive_engine.h"

namespace zbx {

// 0 or the engine's error; also stored in runResult once list has run.
EngineError listAndVerifyPass();
// 0 or the engine's error.
EngineError extractionPass(const char* folder);
// Fills the shell's HostCallbacks (through fillShellCallbacks) and hands them to the engine.
void installHostCallbacks();
// The one static engine object.
ArchiveExtractor& sfxEngine();

extern uint32_t archiveVerified;
extern char signatureText[2048];

// Hooks the user interface sets at start-up (null = no routine / no dialog).
extern void (*fillShellCallbacks)(HostCallbacks* record);
extern void (*showSignatureDialog)(const char* text);
// Formats the signing time (UTC FILETIME) as long date and time of the user's
// locale; null = a plain numeric form.
extern void (*formatSigningTime)(uint64_t fileTimeUtc, char* date272, char* time272);

}  // namespace zbx

// The host side of the engine's callbacks for the self-extractor.
#pragma once

#include <cstdint>

#include "common/engine_types.h"
#include "platform/platform.h"

namespace zbx {

// Zero-fills the record and sets the six routines (user values 0).
void fillShellHostCallbacks(HostCallbacks* record);

// What the callbacks show and ask, as each platform does it (prompts.h).
struct HostPrompts {
    int (*entryPassword)(const char* fileName, char* out272);
    int (*archivePassword)(const char* fileName, char* out272);
    int (*newMedium)(const char* message, char* folder272);
    int (*overwrite)(const FindRecord* existing, const FindRecord* entry);
    void (*progress)(uint32_t percent, const char* text);
    void (*pump)();
};

// The state the callbacks keep between calls: the entry being extracted and
// the passwords typed last.
struct HostSession {
    const HostPrompts* prompts;
    char currentEntryName[kPathSize];  // file-name part, shown with the progress
    char entryPassword[kPathSize];
    char archivePassword[kPathSize];
};

// The decisions of the six routines; they read cancelRequested, overwriteAll
// and archivePasswordKnown and answer as the engine expects.
int hostEntry(HostSession& s, const char* backslashName);
int hostFilePassword(HostSession& s, const char* previous, char* out, const char* entryName);
int hostArchivePassword(HostSession& s, char* out, const char* archiveName);
int hostProgress(HostSession& s, uint32_t percent);
int hostOverwrite(HostSession& s, const FindRecord* existing, const FindRecord* entry);
int hostNewVolume(HostSession& s, char* path272, uint32_t number);

}  // namespace zbx

// The host side of the engine's callbacks for the self-extractor.
#pragma once

#include "engine/engine_types.h"

namespace zbx {

// Zero-fills the record and sets the six routines (user values 0).
void fillShellHostCallbacks(HostCallbacks* record);

// The name shown beside the progress; the file-name part of the entry.
extern char currentEntryName[kPathSize];

}  // namespace zbx

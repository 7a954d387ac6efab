// Installer settings that build but could only fail when the installer runs.
#pragma once

#include <string>
#include <vector>

#include "writer/sfx_builder.h"

namespace zbx {

// What the builder knows of the archive that goes into the installer.
struct SfxArchiveFacts {
    bool namesKnown = false;             // false: its directory could not be read
    std::vector<std::string> fileNames;  // stored names of its files (ANSI, backslashes)
    bool needsPassword = false;          // encrypted entries or directory
    bool windowsNames = true;            // the stub finds names without regard to case
};

// Refuses, naming the setting: a mode other than 0 and 2; run parameters
// ("|") in another mode than 2, where the stub does not split them off; a
// silent installer that would ask for a password; a run command or wait
// program that is no file of the archive (when its names are known). The
// settings are those that go into the payload (wait program filled in).
bool checkSfxRunSettings(const SfxSettings& settings, const SfxArchiveFacts& facts,
                         std::string& error);

}  // namespace zbx

// The create command's request, shared with sfx (which packs its paths the
// same way before it builds the installer).
#pragma once

#include <string>
#include <vector>

#include "tools/create_hooks.h"
#include "tools/create_inputs.h"

namespace CLI {
class App;
}

namespace zbx::tool {

struct CreateRequest {
    std::string archive;
    std::vector<std::string> paths;
    std::vector<std::string> excludes;  // --exclude MASK: left out of the archive
    std::string method;                 // -m: "" = the default
    int level = -1;                     // -0..-9, --level; -1 = not given
    std::string window, filter, volumeSize, comment, commentEncoding;
    std::string firstVolumeSize;  // less room in the first volume (sfx: the stub's share)
    bool commentGiven = false;
    bool solid = false;
    unsigned threads = 0;  // -T: packing threads; 0 = one per processor
    bool verify = true;    // --no-verify: the written archive is not tested
    InputPolicy input;     // --dereference, --skip-unrepresentable
    CreateCryptoOptions crypto;
};

// The options that choose how paths are packed (all but the archive, the
// paths and signing); sfx takes them too.
void addPackingOptions(CLI::App& command, CreateRequest& request);
// Builds the archive; the exit status.
int runCreate(const CreateRequest& request);

}  // namespace zbx::tool

// The table of hostile archives shared by the tool, Linux stub and Win32 stub
// runs. Each case builds its archive (and any volume files) in a work folder
// and says what a sound extractor must do with it.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/hostile/archive_bytes.h"

namespace zbx::hostile {

// A fresh work folder: the archive goes in, `out/` is the target folder,
// `outside/` must stay exactly as it was.
struct Work {
    std::string root;  // native, no trailing slash
    std::string out() const { return root + "/out"; }
    std::string outside() const { return root + "/outside"; }
};

enum class Outcome {
    kRefused,    // ends with an error message (and a nonzero exit)
    kContained,  // may succeed, but writes nothing outside the target folder
};

struct Case {
    std::string name;
    // Builds the archive's bytes; may also write volume files or prepare the
    // target folder. The archive is written to `archiveFile` (relative to the
    // work folder; "arch.zbx" by default).
    std::function<Bytes(const Work&)> build;
    Outcome outcome = Outcome::kRefused;
    std::vector<uint32_t> errors;          // acceptable codes for kRefused (empty = any)
    std::vector<std::string> inside;       // files that must appear below out/ (kContained)
    std::string archiveFile = "arch.zbx";  // relative to the work folder
    bool stub = true;                      // also run through the installer stubs
    bool testFails = true;                 // a test pass refuses it too (kRefused only)
};

// Test names in failure messages instead of the record's bytes.
inline void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Every case of the table.
std::vector<Case> hostileCases();
// The rows about cut-off volumes, the archive itself and links at the target.
void addIntegrityCases(std::vector<Case>& cases);

// The unique tag in every file name a traversal case tries to plant.
const char* escapeTag();

// Names of everything below `root` (relative, sorted), leaving out `skip`
// (a relative folder name) and what is below it.
std::vector<std::string> treeOf(const std::string& root, const std::string& skip);

// Files anywhere below `root` whose name contains the escape tag.
std::vector<std::string> plantedFiles(const std::string& root);

void writeBytes(const std::string& native, const Bytes& data);
Bytes readBytes(const std::string& native);

}  // namespace zbx::hostile

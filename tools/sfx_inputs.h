// What `zobrix sfx` reads before it builds: the archive's names and whether
// it needs a password, and the language text chosen by name or file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/tool_common.h"
#include "writer/sfx_run_checks.h"

namespace zbx::tool {

// Lists the archive (with the passwords of `common`) into facts.
// The stub at stubPath tells whether names match without regard to case.
// False with a message when the file holds no archive; an archive whose
// directory cannot be read leaves facts.namesKnown false.
bool readSfxArchiveFacts(const std::string& archivePath, const std::string& stubPath,
                         const CommonOptions& common, SfxArchiveFacts& facts, std::string& error);

// The language names (file names without ".txt") in the languages folder
// that `folder` (or the usual places when empty) holds.
std::vector<std::string> knownLanguages(const std::string& folder, const std::string& anyFile);

// A size in bytes with an optional k, m or g suffix (as create takes it).
bool parseByteSize(const std::string& text, uint64_t& out);

}  // namespace zbx::tool

// One engine run of a command: the engine, its host, the mask lists.
#pragma once

#include <string>
#include <vector>

#include "engine/archive_engine.h"
#include "tools/tool_common.h"

namespace zbx::tool {

class ArchiveSession {
  public:
    ArchiveSession(const CommonOptions& options, bool replaceAll);
    ~ArchiveSession();
    // Opens the archive; 0 or the engine's error (printed).
    EngineError open(const std::string& nativePath);
    // Builds the mask lists (UTF-8 masks, '/' allowed); "*.*" when none.
    bool setMasks(const std::vector<std::string>& masks, const std::vector<std::string>& excludes);
    void setExtractOptions(const ExtractOptions& options) {
        engine.setOptions(kOptionsExtract, &options);
    }
    ExtractOptions defaultExtractOptions() const;
    // The list and verify pass before extract or test: checks the signature
    // (printing the signer and time when valid), then opens the archive
    // again for the next pass. 0 or the error that ends the command.
    EngineError verifySignatureFirst();
    // Masks (as typed) that select none of `names` (ANSI entry names).
    std::vector<std::string> unmatchedMasks(const std::vector<std::string>& maskTexts,
                                            const std::vector<std::string>& names);
    // Reports each unmatched mask; true when there was one.
    bool reportUnmatched(const std::vector<std::string>& maskTexts,
                         const std::vector<std::string>& names);

    ArchiveExtractor engine;
    ToolHost host;
    EntryList* masks = nullptr;
    EntryList* excludes = nullptr;
    std::string archiveSystemPath;
    // Every entry name of the archive, from verifySignatureFirst (ANSI).
    std::vector<std::string> allNames;
};

// ANSI names of the entries of a list.
std::vector<std::string> entryNames(EntryList* entries);

// ISO 8601 forms for output.
std::string isoFromDosTime(uint32_t dosTime);
std::string isoFromFileTime(uint64_t fileTimeUtc);  // shown in local time

}  // namespace zbx::tool

// What create checks in its input before the writer reads it: symbolic links
// (stored as what they point to with --dereference, else each one is named
// in a warning), names the archive's code page (Windows-1252) cannot hold,
// and SOURCE_DATE_EPOCH.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "writer/archive_writer.h"

namespace zbx::tool {

struct InputPolicy {
    bool dereference = false;          // --dereference
    bool skipUnrepresentable = false;  // --skip-unrepresentable
};

// Adds one PATH as typed on the command line; false with a one-line message
// (and `status`) when the run must stop.
bool addInputPath(ArchiveWriter& writer, const std::string& nativePath, const InputPolicy& policy,
                  std::string& message, int& status);

// SOURCE_DATE_EPOCH as a FILETIME (UTC); false when unset or malformed.
bool sourceDateEpoch(uint64_t& fileTime);
// Times later than `fileTime` become `fileTime` (reproducible builds).
void clampTimes(std::vector<WriterItem>& items, uint64_t fileTime);

}  // namespace zbx::tool

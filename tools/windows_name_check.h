// Names of an archive that Windows cannot hold (files/windows_names.h):
// `create` warns about them, `sfx` with the Win32 stub refuses them up front,
// so that an installer never fails on the user's machine for its names.
#pragma once

#include <string>
#include <vector>

#include "writer/archive_writer.h"

namespace zbx::tool {

// Prints a warning for every such name among the items.
void warnAboutWindowsNames(const std::vector<WriterItem>& items);

// For a Win32 stub (a PE program): a message naming the first entry of the
// archive that Windows cannot hold; empty when there is none, when the stub
// is another one, or when the archive's names cannot be read without a
// password (the build itself then reports what it finds).
std::string windowsNameRefusal(const std::string& stubPath, const std::string& archivePath);

}  // namespace zbx::tool

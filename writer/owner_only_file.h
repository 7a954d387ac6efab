// A new file that only its creator may open: mode 0600 on POSIX, a
// protected DACL with one entry for the current user on Win32 (private key
// files live wherever the author keeps them, not only in a private profile).
#pragma once

#include <string>

namespace zbx {

// Creates `path` (never over an existing file) and writes `size` bytes.
// False with error; a partly written file is removed.
bool writeOwnerOnlyFile(const std::string& path, const void* data, size_t size, std::string& error);

}  // namespace zbx

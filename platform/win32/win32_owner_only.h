// The security of files and folders that only the running user may touch:
// a protected DACL that grants full access to the user, to SYSTEM (the
// Windows Installer service reads packages started from there) and to
// elevated administrators, as the user's own temporary folder does, and
// nothing to anyone else; inherited by everything created inside a folder.
#pragma once

#include <windows.h>

namespace zbx {

struct OwnerOnlySecurity {
    SECURITY_ATTRIBUTES attributes;
    SECURITY_DESCRIPTOR descriptor;
    // ACL header and three ACEs with the user's SID (at most 68 bytes),
    // SYSTEM's and the administrators'.
    DWORD acl[64];
};

// Fills `security` and returns its attributes for CreateFileA or
// CreateDirectoryA; null where the system has no access control (Windows 9x)
// or the user cannot be read, so the caller creates as before.
SECURITY_ATTRIBUTES* ownerOnlySecurity(OwnerOnlySecurity* security, int folder);

}  // namespace zbx

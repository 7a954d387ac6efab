/*
 * Creates a new file whose access list names only the current user, and writes a buffer into it.
 * The user's SID is copied from the process token into a one-entry list, which is given to file
 * creation and set again on the open handle before any data is written. A failure after creation
 * deletes the file.
 */
#ifdef _WIN32

#include <aclapi.h>
#include <windows.h>

#include <cstdio>
#include <vector>

#include "writer/owner_only_file.h"

namespace zbx {

namespace {

// The current user's SID, copied out of the process token.
bool currentUserSid(std::vector<BYTE>& sid) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    // Called without a buffer just to learn the size needed.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> info(size ? size : 1);
    bool ok = size && GetTokenInformation(token, TokenUser, info.data(), size, &size);
    CloseHandle(token);
    if (!ok) return false;
    // The SID lies inside info, so it has to be copied out before info is freed.
    PSID user = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
    DWORD length = GetLengthSid(user);
    sid.assign(length, 0);
    return CopySid(length, sid.data(), user) != 0;
}

}  // namespace

bool writeOwnerOnlyFile(const std::string& path, const void* data, size_t size,
                        std::string& error) {
    std::vector<BYTE> sid;
    if (!currentUserSid(sid)) {
        error = path + ": cannot read the current user's identity";
        return false;
    }
    DWORD aclSize = DWORD(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + sid.size());
    std::vector<BYTE> aclBytes(aclSize);
    ACL* acl = reinterpret_cast<ACL*>(aclBytes.data());
    SECURITY_DESCRIPTOR descriptor;
    // The descriptor only points to acl, so aclBytes must outlive the file creation. The protected
    // flag keeps entries of the parent folder from being inherited.
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid.data()) ||
        !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        error = path + ": cannot build an owner-only access list";
        return false;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, &descriptor, FALSE};
    // CREATE_NEW refuses an existing file, and WRITE_DAC is what lets SetSecurityInfo work on this
    // handle.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE | WRITE_DAC, 0, &attributes, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = path + ": cannot create (does it exist already?)";
        return false;
    }
    // Set once more on the open file: some file systems keep only what is
    // set explicitly, not what creation was given.
    bool ok = SetSecurityInfo(h, SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, acl, nullptr) == ERROR_SUCCESS;
    if (!ok) error = path + ": cannot make the file owner-only";
    DWORD written = 0;
    // A size too large for a DWORD is cut, then differs from written and counts as a failure.
    ok = ok && WriteFile(h, data, DWORD(size), &written, nullptr) && written == size;
    // CloseHandle comes first in the expression so that it runs even after a failure; the file was
    // opened without sharing, so it must be closed before it can be deleted.
    ok = CloseHandle(h) && ok;
    if (!ok) {
        DeleteFileA(path.c_str());
        if (error.empty()) error = path + ": write failed";
    }
    return ok;
}

}  // namespace zbx

#endif

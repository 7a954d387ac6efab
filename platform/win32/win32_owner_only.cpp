#include "platform/win32/win32_owner_only.h"

namespace zbx {

namespace {

constexpr DWORD kAllAccess = 0x001F01FF;  // FILE_ALL_ACCESS
constexpr BYTE kFolderInheritance = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

using OpenTokenProc = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE*);
using TokenInformationProc = BOOL(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, void*, DWORD, DWORD*);

// The SID of the process's user into out; its length, 0 on failure. Looked
// up by name: Windows 95 need not export the token calls.
DWORD currentUserSid(BYTE* out, DWORD size) {
    HMODULE advapi = GetModuleHandleA("advapi32.dll");
    if (!advapi) return 0;
    auto openToken = reinterpret_cast<OpenTokenProc>(
        reinterpret_cast<void*>(GetProcAddress(advapi, "OpenProcessToken")));
    auto tokenInformation = reinterpret_cast<TokenInformationProc>(
        reinterpret_cast<void*>(GetProcAddress(advapi, "GetTokenInformation")));
    HANDLE token = nullptr;
    if (!openToken || !tokenInformation || !openToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return 0;
    DWORD buffer[64];
    DWORD used = 0;
    BOOL ok = tokenInformation(token, TokenUser, buffer, sizeof buffer, &used);
    CloseHandle(token);
    if (!ok) return 0;
    const SID* sid = static_cast<const SID*>(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
    if (sid->Revision != SID_REVISION || sid->SubAuthorityCount > SID_MAX_SUB_AUTHORITIES) return 0;
    DWORD length = 8 + 4 * static_cast<DWORD>(sid->SubAuthorityCount);
    if (length > size) return 0;
    CopyMemory(out, sid, length);
    return length;
}

// Appends one ACCESS_ALLOWED_ACE for the SID; the new end of the ACL.
BYTE* appendAce(BYTE* at, BYTE flags, const BYTE* sid, DWORD sidLength) {
    auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(at);
    WORD size = static_cast<WORD>(sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + sidLength);
    ace->Header.AceType = ACCESS_ALLOWED_ACE_TYPE;
    ace->Header.AceFlags = flags;
    ace->Header.AceSize = size;
    ace->Mask = kAllAccess;
    CopyMemory(&ace->SidStart, sid, sidLength);
    return at + size;
}

}  // namespace

SECURITY_ATTRIBUTES* ownerOnlySecurity(OwnerOnlySecurity* security, int folder) {
    BYTE user[SECURITY_MAX_SID_SIZE];
    DWORD userLength = currentUserSid(user, sizeof user);
    if (userLength == 0) return nullptr;
    // S-1-5-18, the local system, and S-1-5-32-544, the administrators (whose
    // entry counts only for an elevated process): the entries of the user's
    // own temporary folder. An installer that elevates with an administrator's
    // account must still be able to read its files.
    static const BYTE kSystem[12] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
    static const BYTE kAdministrators[16] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};

    // The ACL by its documented layout: InitializeAcl, AddAccessAllowedAceEx
    // and SetSecurityDescriptorControl are missing before Windows 2000.
    ZeroMemory(security, sizeof *security);
    auto* acl = reinterpret_cast<ACL*>(security->acl);
    BYTE flags = folder ? kFolderInheritance : 0;
    BYTE* end = reinterpret_cast<BYTE*>(acl + 1);
    end = appendAce(end, flags, user, userLength);
    end = appendAce(end, flags, kSystem, sizeof kSystem);
    end = appendAce(end, flags, kAdministrators, sizeof kAdministrators);
    acl->AclRevision = ACL_REVISION;
    acl->AclSize = static_cast<WORD>(end - reinterpret_cast<BYTE*>(acl));
    acl->AceCount = 3;

    SECURITY_DESCRIPTOR* descriptor = &security->descriptor;
    descriptor->Revision = SECURITY_DESCRIPTOR_REVISION;
    // Protected: the parent's inheritable entries (a shared TEMP's) stay out.
    descriptor->Control = SE_DACL_PRESENT | SE_DACL_PROTECTED;
    descriptor->Dacl = acl;
    security->attributes.nLength = sizeof security->attributes;
    security->attributes.lpSecurityDescriptor = descriptor;
    security->attributes.bInheritHandle = FALSE;
    return &security->attributes;
}

}  // namespace zbx

// Started by an installer as its setup program: records the access control
// lists of its folder (the run's Temp folder) and of the numbered folder
// above it, and the user it runs as, in SDDL.
//   acl-probe --record FILE
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <string>

namespace {

std::string daclOf(const std::string& path) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return "(unreadable)";
    char* text = nullptr;
    std::string result = "(unconvertible)";
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        result = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return result;
}

std::string userSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "(unknown)";
    DWORD buffer[64];
    DWORD used = 0;
    std::string result = "(unknown)";
    char* text = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &used) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
        result = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "--record") return 2;
    char folder[MAX_PATH];
    DWORD n = GetCurrentDirectoryA(MAX_PATH, folder);
    if (n == 0 || n >= MAX_PATH) return 3;
    std::string here(folder, n);
    std::string parent = here.substr(0, here.find_last_of('\\'));
    FILE* record = std::fopen(argv[2], "w");
    if (!record) return 4;
    std::fprintf(record, "user=%s\nfolder=%s\nparent=%s\nfolder-path=%s\n", userSid().c_str(),
                 daclOf(here).c_str(), daclOf(parent).c_str(), here.c_str());
    std::fclose(record);
    return 0;
}

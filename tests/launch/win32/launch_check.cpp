// Checks of the folder removal and the process listing on the Win32 platform
// layer, run under Wine by launch_check.sh. Prints one line per check and
// exits with the number of failures.
//   zobrix-launch-check.exe            run the checks
//   zobrix-launch-check.exe --sleep N  (used by the checks) sleep N ms
#include <windows.h>

#include <sddl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launch/installation_run.h"
#include "launch/launch_platform.h"
#include "platform/platform.h"
#include "platform/win32/win32_owner_only.h"

using namespace zbx;

namespace {

// Shared by all groups of checks. check() counts a failure and goes on, so one failed group does
// not keep the later ones from running.
int failures = 0;

void check(bool ok, const char* what) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++failures;
}

// True for folders as well as files, since both have attributes.
bool exists(const char* path) {
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// CreateDirectoryA makes one level only, so callers create a parent before its children.
void makeFolder(const char* path) {
    CreateDirectoryA(path, nullptr);
}

void makeFile(const char* path, bool readOnly = false) {
    HANDLE h =
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written;
    WriteFile(h, "data", 4, &written, nullptr);
    CloseHandle(h);
    // DeleteFileA refuses a read-only file, so the removal has to clear the attribute first. It is
    // set last, after the content has been written and the handle closed.
    if (readOnly) SetFileAttributesA(path, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
}

// out must have room for MAX_PATH characters, because a pointer carries no size. It must not be
// the same buffer as a or b, since snprintf does not allow overlapping source and target.
void join(char* out, const char* a, const char* b) {
    std::snprintf(out, MAX_PATH, "%s\\%s", a, b);
}

// <base>\<numbered>\<leaf> with files, read-only files and nested folders.
void makeTree(const char* base, const char* numbered, const char* leaf, char* folder) {
    char parent[MAX_PATH], path[MAX_PATH];
    join(parent, base, numbered);
    makeFolder(parent);
    // folder is an output: it receives the full path of the leaf, which the caller then hands to
    // removeTempFolder.
    join(folder, parent, leaf);
    makeFolder(folder);
    join(path, folder, "setup.exe");
    makeFile(path);
    join(path, folder, "readme.txt");
    makeFile(path, true);
    join(path, folder, "a");
    makeFolder(path);
    join(path, folder, "a\\b");
    makeFolder(path);
    join(path, folder, "a\\b\\deep.txt");
    makeFile(path, true);
    join(path, folder, "a\\ro");
    makeFolder(path);
    // RemoveDirectoryA refuses a folder with the read-only attribute, so this one goes only if the
    // removal clears it first.
    SetFileAttributesA(path, FILE_ATTRIBUTE_READONLY);
}

void removalChecks(const char* base) {
    char folder[MAX_PATH], parent[MAX_PATH];
    struct {
        const char* numbered;
        const char* leaf;
        bool parentGoes;
        const char* what;
    } cases[] = {
        {"12345", "Temp", true, "numbered\\Temp with read-only files: folder and parent removed"},
        {"1", "temp", false, "lower-case temp: the parent stays"},
        {"77", "x", false, "a folder not named Temp: the parent stays"},
    };
    for (const auto& c : cases) {
        makeTree(base, c.numbered, c.leaf, folder);
        join(parent, base, c.numbered);
        int result = removeTempFolder(folder, "*.*");
        // The parent must be gone exactly when parentGoes is true. For 12345\Temp exists gives
        // false against true, and for 77\x true against false; both differ, so both pass.
        check(result == 1 && !exists(folder) && exists(parent) != c.parentGoes, c.what);
        // Clears away a parent that was meant to stay. Where it has already gone the call fails
        // without effect.
        RemoveDirectoryA(parent);
    }
    check(removeTempFolder("C:\\", "*.*") == 0 && exists("C:\\windows"),
          "a path of 3 characters is not touched");

    // A file held open without sharing in a subfolder.
    char path[MAX_PATH], held[MAX_PATH], top[MAX_PATH];
    makeTree(base, "555", "Temp", folder);
    join(top, folder, "setup.exe");
    join(held, folder, "a\\b\\deep.txt");
    // makeTree left this file read-only and hidden. With that cleared, the open handle below is
    // the one thing that can stop its removal.
    SetFileAttributesA(held, FILE_ATTRIBUTE_NORMAL);
    // A share mode of 0 makes further attempts to open or delete the file fail with a sharing
    // violation until lock is closed.
    HANDLE lock = CreateFileA(held, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    int result = removeTempFolder(folder, "*.*");
    check(lock != INVALID_HANDLE_VALUE && result == 0, "a held file: the removal reports failure");
    check(exists(held) && exists(folder), "a held file: it and the folders above it stay");
    // The removal is not all or nothing: setup.exe at the top is gone although deep.txt two levels
    // down could not be deleted.
    check(!exists(top), "a held file: the files removed before it are gone");
    CloseHandle(lock);
    // The same call on the half-removed tree finishes the work, and the numbered folder 555 goes
    // with it.
    check(removeTempFolder(folder, "*.*") == 1 && !exists(folder), "released: removed");
    join(path, base, "555");
    check(!exists(path), "released: numbered parent removed");
}

void listingChecks(const char* base, bool nt) {
    char self[MAX_PATH], folder[MAX_PATH], copy[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    join(folder, base, "9876");
    makeFolder(folder);
    join(copy, folder, "waited.exe");
    // A copy of this very program plays the waited program. Its own path tells it apart from the
    // process running the checks, and --sleep 3000 keeps it alive for 3 seconds.
    CopyFileA(self, copy, FALSE);
    check(isProgramRunning(copy) == 0, "not running before the start");
    check(startProgram(nullptr, copy, "--sleep 3000") == 1, "started with ShellExecuteExA");
    bool seen = false;
    // Up to 40 tries 50 ms apart make about 2 seconds, which ends before the copy's 3 seconds of
    // sleep do.
    for (int i = 0; i < 40 && !seen; ++i) {
        seen = isProgramRunning(copy) == 1;
        if (!seen) Sleep(50);
    }
    check(seen, "running: found by its full path");
    char elsewhere[MAX_PATH];
    join(elsewhere, base, "waited.exe");
    if (nt) {
        check(isProgramRunning(elsewhere) == 0, "the same name in another folder does not match");
    } else {
        // Wine's 9x snapshot holds file names only, so they are compared by name.
        std::printf("note the same name in another folder: %d (9x snapshot by file name)\n",
                    isProgramRunning(elsewhere));
    }
    check(startedProcessEnded() == 0, "the started process is running");
    // Allows about 10 seconds for the 3-second sleeper to end.
    for (int i = 0; i < 100 && !startedProcessEnded(); ++i) Sleep(100);
    check(startedProcessEnded() == 1, "the started process has ended");
    check(isProgramRunning(copy) == 0, "ended: no longer found");
    releaseStartedProcess();
    char missing[MAX_PATH];
    join(missing, folder, "missing.exe");
    check(startProgram(nullptr, missing, "") == 0, "a missing program is not started");
    // Windows does not delete an executable that is still running, so the copy goes only after its
    // process has ended.
    DeleteFileA(copy);
    RemoveDirectoryA(folder);
}

// Starts this program again with --sleep and ends at once.
int spawnSleeper(const char* milliseconds) {
    char self[MAX_PATH], line[MAX_PATH + 64];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    // The quotes keep a path with spaces together as one argument. Without them the child would
    // count more than three arguments and miss the --sleep branch in main.
    std::snprintf(line, sizeof line, "\"%s\" --sleep %s", self, milliseconds);
    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info;
    if (!CreateProcessA(self, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return 1;
    // Closing the handles does not end the child. It runs on after this process has left, which is
    // the situation jobChecks needs.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return 0;
}

void jobChecks(const char* base) {
    char self[MAX_PATH], folder[MAX_PATH], copy[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    join(folder, base, "9877");
    makeFolder(folder);
    join(copy, folder, "leaver.exe");
    CopyFileA(self, copy, FALSE);
    // The copy takes the --spawn branch, starts itself once more with --sleep 2500 and exits. Two
    // processes thus run from leaver.exe, one after the other's end.
    check(startProgram(nullptr, copy, "--spawn 2500") == 1, "job: started");
    for (int i = 0; i < 100 && !startedProcessEnded(); ++i) Sleep(50);
    check(startedProcessEnded() == 1, "job: the started program ended at once");
    // At this moment the two questions have different answers: startedProcessEnded() is about the
    // started program alone, startedProcessTreeEnded() also about the child it left.
    check(startedProcessTreeEnded() == 0, "job: the child it left running is in the job");
    int waited = 0;
    while (!startedProcessTreeEnded() && waited < 10000) {
        Sleep(100);
        waited += 100;
    }
    // The limit is 1500 and not 2500 because part of the child's sleep has already passed while
    // the loop above polled for the end of its parent.
    check(startedProcessTreeEnded() == 1 && waited >= 1500, "job: ends with the child");
    releaseStartedProcess();
    DeleteFileA(copy);
    RemoveDirectoryA(folder);
}

std::string securityText(SECURITY_ATTRIBUTES* attributes) {
    char* text = nullptr;
    // A null or broken descriptor becomes a text that matches no expected value, so it shows up as
    // a failed check.
    if (!attributes || !IsValidSecurityDescriptor(attributes->lpSecurityDescriptor) ||
        !ConvertSecurityDescriptorToStringSecurityDescriptorA(
            attributes->lpSecurityDescriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
            nullptr))
        return "(invalid)";
    std::string result = text;
    LocalFree(text);
    return result;
}

std::string userSidText() {
    HANDLE token = nullptr;
    // The SID that TOKEN_USER points to lies in this same buffer, which therefore has to outlive
    // the conversion. DWORD elements give it a suitable alignment. On failure the result stays
    // empty.
    DWORD buffer[64], used = 0;
    char* text = nullptr;
    std::string result;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
        GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &used) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
        result = text;
        LocalFree(text);
    }
    if (token) CloseHandle(token);
    return result;
}

// The descriptor as built, before the file system sees it (Wine keeps only
// what its Unix modes can hold).
void securityChecks() {
    std::string user = userSidText();
    zbx::OwnerOnlySecurity security;
    // One OwnerOnlySecurity serves both calls, so the folder's descriptor is turned into text
    // before the second call uses the object again.
    std::string folder = securityText(zbx::ownerOnlySecurity(&security, 1));
    std::string file = securityText(zbx::ownerOnlySecurity(&security, 0));
    std::printf("owner-only folder %s\nowner-only file %s\n", folder.c_str(), file.c_str());
    // The texts are compared exactly, so the order of the three entries counts too. P keeps
    // entries of the parent folder out, and OICI hands these entries on to files and subfolders.
    check(folder == "D:P(A;OICI;FA;;;" + user + ")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",
          "owner-only folder: protected, the user, SYSTEM and administrators, inherited");
    // The same three entries without OICI, because a file has nothing below it to hand them on to.
    check(file == "D:P(A;;FA;;;" + user + ")(A;;FA;;;SY)(A;;FA;;;BA)",
          "owner-only file: protected, the user, SYSTEM and administrators");
}

void randomChecks() {
    unsigned char first[16] = {0}, second[16] = {0};
    check(zbx::platformRandomBytes(first, sizeof first) == zbx::kPlatformOk &&
              zbx::platformRandomBytes(second, sizeof second) == zbx::kPlatformOk,
          "random bytes from the system");
    // Both buffers start as zeros, so a source that reported success without writing would leave
    // them equal and fail here. Two random draws of 16 bytes agree with a chance of 1 in 2^128.
    check(std::memcmp(first, second, sizeof first) != 0, "random bytes: two draws differ");
}

}  // namespace

int main(int argc, char** argv) {
    // The child modes come before anything is created or printed, so copies started by the checks
    // leave no folder and no output of their own.
    if (argc == 3 && std::strcmp(argv[1], "--sleep") == 0) {
        Sleep(static_cast<DWORD>(std::atoi(argv[2])));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--spawn") == 0) return spawnSleeper(argv[2]);
    char temp[MAX_PATH], base[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // GetTempPathA ends its result with a backslash, so the format adds none. The process id keeps
    // runs at the same time apart.
    std::snprintf(base, MAX_PATH, "%szobrix-launch-check-%lu", temp, GetCurrentProcessId());
    makeFolder(base);
    OSVERSIONINFOA version;
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    std::printf("platform %lu, version %lu.%lu\n", version.dwPlatformId, version.dwMajorVersion,
                version.dwMinorVersion);
    removalChecks(base);
    listingChecks(base, version.dwPlatformId == VER_PLATFORM_WIN32_NT);
    jobChecks(base);
    randomChecks();
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) securityChecks();
    // Succeeds only on an empty folder, which is why each group removes what it created.
    RemoveDirectoryA(base);
    std::printf("%d failure(s)\n", failures);
    return failures;
}

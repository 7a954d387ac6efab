// The Win32 platform layer and file services, checked on Windows (or under
// Wine) against the same expectations as the POSIX implementation. A console
// program: prints each failure, exits 0 when all hold, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "files/file_services.h"
#include "files/path_helpers.h"
#include "files/shared_helpers.h"
#include "platform/platform.h"
#include "platform/win32/win32_system_calls.h"
#include "tests/platform/profile_rules.h"

namespace {

using namespace zbx;

// Counts failed checks over the whole run; main turns it into the exit code.
int failures = 0;

// Reports a failure and goes on, so one run shows them all. Code after a failed check still
// executes and has to cope with what it finds.
void check(bool ok, const char* what, const char* detail = "") {
    if (!ok) {
        printf("FAIL %s %s\n", what, detail);
        ++failures;
    }
}

// A failed open is passed over silently here and shows up only in the checks that read the file
// afterwards. The strlen count means that the terminator is not written.
void writeFile(const char* path, const char* text) {
    FileHandle h = fileOpen(path, "wb");
    if (h != kInvalidFile) {
        fileWrite(h, text, static_cast<uint32_t>(strlen(text)));
        fileClose(h);
    }
}

void checkProfileRules(const char* folder) {
    char path[272];
    strPrint(path, sizeof path, "%s\\p.ini", folder);
    writeFile(path, test::kProfileRulesText);
    for (const auto& c : test::kProfileRules) {
        char out[2048];
        // Uses the same text, table and default as the POSIX unit test, so a rule changed in the
        // shared header is checked on both sides.
        platformProfileString(c.section, c.key, "default", out, sizeof out, path);
        char detail[300];
        strPrint(detail, sizeof detail, "[%s] %s: got '%s', expected '%s'", c.section, c.key, out,
                 c.value);
        check(strcmp(out, c.value) == 0, "profile", detail);
    }
    // The prefix is 10 bytes, so with 3000 letters, the line end and the terminator 3013 of the
    // 3100 bytes are used.
    char longValue[3100] = "[data]\r\n1=";
    size_t at = strlen(longValue);
    memset(longValue + at, 'v', 3000);
    // Also writes the terminator that writeFile needs, because memset has overwritten the bytes
    // after the prefix without adding one.
    strcpy(longValue + at + 3000, "\r\n");
    writeFile(path, longValue);
    char out[2048];
    uint32_t n = platformProfileString("data", "1", "", out, sizeof out, path);
    check(n == 2047 && strlen(out) == 2047, "profile: long value cut to 2047");
}

void checkUpperCase() {
    // The expected values below are those of code page 1252. Under another ANSI code page they
    // would not apply, so the comparison is left out with a note and does not count as a failure.
    if (GetACP() != 1252) {
        printf("note: ANSI code page %u, upper-case table not compared\n", GetACP());
        return;
    }
    for (int b = 1; b < 256; ++b) {
        int expected = b;
        // Lower and upper case lie 32 apart here, as in 0x61 to 0x41 and 0xFC to 0xDC. 0xF7 is the
        // division sign, which has no case and stays unchanged.
        if ((b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE && b != 0xF7)) expected = b - 32;
        // These three letters have their capitals only 16 lower, for example 0x9A to 0x8A.
        if (b == 0x9A || b == 0x9C || b == 0x9E) expected = b - 16;
        // The capital of 0xFF lies outside the block of the others, at 0x9F.
        if (b == 0xFF) expected = 0x9F;
        char s[2] = {static_cast<char>(b), 0};
        platformCharUpper(s);
        char detail[64];
        strPrint(detail, sizeof detail, "0x%02X -> 0x%02X", b, static_cast<unsigned char>(s[0]));
        // The cast to unsigned is needed because a plain char above 0x7F may be negative and would
        // never equal expected.
        check(static_cast<unsigned char>(s[0]) == expected, "CharUpperA", detail);
    }
}

void checkFiles(const char* folder) {
    char path[272];
    strPrint(path, sizeof path, "%s\\f.txt", folder);
    check(fileOpen(path, "x") == kInvalidFile, "mode x");
    // Also shows that the refused mode x above has not created the file.
    check(fileOpen(path, "r") == kInvalidFile, "mode r on a missing file");
    writeFile(path, "old");
    FileHandle h = fileOpen(path, "w");
    check(h != kInvalidFile && fileSize(h) == 0, "mode w truncates");
    fileClose(h);

    strPrint(path, sizeof path, "%s\\big", folder);
    h = fileOpen(path, "b");
    // This is 0xFFFFFFFF, the largest 32-bit value. Its low half equals the value that Win32's
    // SetFilePointer returns for a failure, so a valid position here must not be taken for an
    // error.
    const int64_t edge = 4294967295LL;
    check(fileSeek(h, edge, kSeekBegin) == edge, "seek to 4 GiB - 1");
    check(fileTell(h) == edge, "tell at 4 GiB - 1");
    // Needs more than 32 bits: a position cut to its low half would come back as 9. Nothing is
    // written, and moving the pointer alone does not enlarge the file.
    check(fileSeek(h, edge + 10, kSeekBegin) == edge + 10, "seek beyond 4 GiB");
    check(fileSeek(h, -1, kSeekBegin) == -1, "seek before the start");
    fileClose(h);
    fileDelete(path);

    strPrint(path, sizeof path, "%s\\ro.txt", folder);
    writeFile(path, "old contents");
    // Sets up the hard case for the next call, which has to replace a file that is both read-only
    // and hidden.
    check(fileSetAttributes(path, kAttrReadOnly | kAttrHidden) == 0, "set read-only");
    h = fileCreateWithFolders(path);
    check(h != kInvalidFile, "create over a read-only file");
    fileWrite(h, "new", 3);
    check(fileSize(h) == 3, "replaced contents");
    // A DOS date packs the years since 1980, the month and the day: 41, 7 and 15 stand for 15 July
    // 2021.
    uint16_t date = static_cast<uint16_t>((41 << 9) | (7 << 5) | 15);
    // A DOS time packs hours, minutes and seconds halved: 13, 45 and 15 stand for 13:45:30. An
    // even number of seconds is the finest it can hold, so the value can be read back exactly.
    uint16_t time = static_cast<uint16_t>((13 << 11) | (45 << 5) | 15);
    check(fileSetDosTime(h, date, time) == 0, "set DOS time");
    // Month 13 fits its four bits but is no month, so the call has to fail. The final comparison
    // shows that the time set before is still there.
    check(fileSetDosTime(h, static_cast<uint16_t>((41 << 9) | (13 << 5) | 1), 0) != 0,
          "invalid DOS date fails");
    fileClose(h);
    FindRecord r;
    check(fileFindFirst(path, &r) == 1, "find the file");
    // An exact comparison: both the read-only and the hidden bit set above must be gone.
    check(r.attributes == kAttrArchive, "attributes reset to archive");
    uint16_t d2 = 0, t2 = 0;
    platformFileTimeToDosTime(r.writeTime, &d2, &t2);
    check(d2 == date && t2 == time, "DOS time read back");

    char chain[272];
    strPrint(chain, sizeof chain, "%s\\x\\y\\z", folder);
    check(folderCreateChain(chain) == 1 && folderExists(chain), "folder chain");
    // ro.txt is the file made above, so no folder can be created beneath it.
    strPrint(chain, sizeof chain, "%s\\ro.txt\\sub", folder);
    check(folderCreateChain(chain) == 0, "chain through a file fails");

    char first[272], second[272];
    // Both calls get the same path and suffix, and the first file still exists at the second call,
    // so the second must find another name.
    FileHandle a = createTempFileExclusive(path, ".~cx", first, sizeof first);
    FileHandle b = createTempFileExclusive(path, ".~cx", second, sizeof second);
    check(a != kInvalidFile && b != kInvalidFile && strcmp(first, second) != 0,
          "exclusive temp files");
    fileClose(a);
    fileClose(b);
    fileDelete(first);
    fileDelete(second);
    check(createTempFolderExclusive(folder, first, sizeof first) == 1, "exclusive temp folder");
    check(folderExists(first) == 1, "temp folder exists");
}

// Identity through other spellings (a trailing dot or space names the same
// file on Win32), and the replace of a file, also of a read-only one.
void checkReplaceAndIdentity(const char* folder) {
    char path[272], spelled[272], fresh[272];
    strPrint(path, sizeof path, "%s\\same.bin", folder);
    writeFile(path, "old");
    FileIdentity a, b;
    check(fileIdentity(path, &a) == 1, "identity of a file");
    const char* suffixes[] = {".", " ", ". "};
    for (const char* suffix : suffixes) {
        strPrint(spelled, sizeof spelled, "%s%s", path, suffix);
        check(fileIdentity(spelled, &b) == 1 && a.volume == b.volume && a.index == b.index,
              "identity with a trailing dot or space", suffix);
    }
    // The path goes up through .. and down again by the folder's own last name, so it is spelled
    // differently but reaches the same file.
    strPrint(spelled, sizeof spelled, "%s\\.\\..\\%s\\same.bin", folder, pathFileName(folder));
    check(fileIdentity(spelled, &b) == 1 && a.volume == b.volume && a.index == b.index,
          "identity through ..", spelled);
    strPrint(fresh, sizeof fresh, "%s\\other.bin", folder);
    writeFile(fresh, "new");
    // The counterpart to the checks above: an identity that was equal for every file would pass
    // those and fail here.
    check(fileIdentity(fresh, &b) == 1 && !(a.volume == b.volume && a.index == b.index),
          "another file, another identity");
    // Win32 does not let a plain move replace a read-only target, so fileReplace has to deal with
    // the attribute.
    fileSetAttributes(path, kAttrReadOnly | kAttrArchive);
    check(fileReplace(fresh, path) == 1, "replace of a read-only file");
    FindRecord r;
    check(fileFindFirst(fresh, &r) == 0, "the new file has left its own name");
    check(fileFindFirst(path, &r) == 1 && r.sizeLow == 3 && !(r.attributes & kAttrReadOnly),
          "the new file stands at the old name");
    fileDelete(path);
}

// 32-bit long and size_t: the formatter's argument fetching.
void checkPrint() {
    char out[128];
    // The values are chosen for their width: 4000000000 is too large for a signed 32-bit long, and
    // the two long long values need 64 bits. An argument fetched with the wrong size would also
    // shift all those after it.
    strPrint(out, sizeof out, "%ld|%lu|%lld|%llu|%zu|%02X|%-5s|%5d|%u|%s", -5L, 4000000000UL,
             -1234567890123LL, 18446744073709551615ULL, size_t{4000000000u}, 10, "ab", -42, 7u,
             "end");
    check(
        strcmp(
            out,
            "-5|4000000000|-1234567890123|18446744073709551615|4000000000|0A|ab   |  -42|7|end") ==
            0,
        "strPrint", out);
}

// A failure answers the system's own code, kept as the last error, with its text.
void checkFailureCodes(const char* folder) {
    char missing[272];
    strPrint(missing, sizeof missing, "%s\\no such file", folder);
    PlatformHandle h = 0;
    PlatformError e = platformCreateFile(missing, kAccessRead, kShareRead, kOpenExisting, 0, 0, &h);
    check(e == ERROR_FILE_NOT_FOUND && h == kInvalidHandle, "missing file: its code");
    check(platformLastError() == e, "missing file: the last error");
    char text[128];
    // The length test comes first, so the index strlen(text) - 1 is never formed for an empty
    // text.
    check(platformErrorText(e, text, sizeof text) > 0 && text[strlen(text) - 1] != '\n' &&
              text[strlen(text) - 1] != '.',
          "error text without its line end", text);
    check(platformErrorIsExists(platformCreateFolder(folder, 0)), "existing folder: exists");
}

// Failing KERNEL32 calls put in through the call table: a disk that fills
// after 10 bytes, a close that reports a late error, a rename that fails.
DWORD writeRoom = 0;

BOOL WINAPI fullDisk(HANDLE h, LPCVOID data, DWORD count, LPDWORD done, LPOVERLAPPED o) {
    if (writeRoom == 0) {
        *done = 0;
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    // Cuts the request to the room left and then really writes that part. With room for 10, a
    // request for 20 writes 10 and leaves 0, so the next call fails.
    if (count > writeRoom) count = writeRoom;
    writeRoom -= count;
    return WriteFile(h, data, count, done, o);
}

BOOL WINAPI lateError(HANDLE h) {
    // The real handle is closed first, so nothing leaks and the file can be replaced or deleted
    // later. The error code is set afterwards, as CloseHandle could change it.
    CloseHandle(h);
    SetLastError(ERROR_NETNAME_DELETED);
    return FALSE;
}

BOOL WINAPI noMove(LPCSTR, LPCSTR, DWORD) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
}

void checkInjectedFaults(const char* folder) {
    // Starts from a copy of the table in use, so the calls that are not replaced keep working.
    Win32SystemCalls calls = win32SystemCalls();
    calls.writeFile = fullDisk;
    calls.closeHandle = lateError;
    calls.moveFileEx = noMove;
    char path[272], target[272];
    strPrint(path, sizeof path, "%s\\full.bin", folder);
    strPrint(target, sizeof target, "%s\\kept.bin", folder);
    // Written while the real calls are still in place, since writeFile would otherwise run into
    // the faults itself.
    writeFile(target, "kept");
    FileHandle h = fileOpen(path, "w");
    check(h != kInvalidFile, "open for the fault checks");
    // From here on the layer uses a table that lives on this function's stack, so the old one has
    // to be put back before the function returns.
    const Win32SystemCalls* before = win32SetSystemCalls(&calls);
    writeRoom = 10;
    const char text[] = "twenty bytes of text";
    check(fileWrite(h, text, 20) == 10, "short write on a filling disk");
    check(fileWrite(h, text, 20) == -1 && platformLastError() == ERROR_DISK_FULL,
          "the full disk's write fails with its code");
    check(fileClose(h) == 0 && platformLastError() == ERROR_NETNAME_DELETED,
          "a late error at the close fails it");
    check(fileReplace(path, target) == 0 && platformLastError() == ERROR_SHARING_VIOLATION,
          "a failed replace");
    // Restored before the checks and deletions below, so that they work with the real calls again.
    win32SetSystemCalls(before);
    FindRecord r;
    // The four bytes are "kept"; the other file holds ten, so the size tells the two apart.
    check(fileFindFirst(target, &r) == 1 && r.sizeLow == 4, "the target stays as it was");
    fileDelete(path);
    fileDelete(target);
}

}  // namespace

int main() {
    char temp[272], own[272], folder[272];
    check(platformTempPath(temp, sizeof temp) == kPlatformOk && temp[0], "temp path");
    size_t n = strlen(temp);
    check(n > 0 && temp[n - 1] == '\\', "temp path ends with a backslash");
    check(platformOwnPath(own, sizeof own) == kPlatformOk && strstr(own, ".exe"), "own path");
    // Everything below works in this new folder, which keeps the checks away from other files in
    // the temp folder.
    check(createTempFolderExclusive(temp, folder, sizeof folder) == 1, "scratch folder");
    checkProfileRules(folder);
    checkUpperCase();
    checkPrint();
    checkFiles(folder);
    checkReplaceAndIdentity(folder);
    checkFailureCodes(folder);
    checkInjectedFaults(folder);
    printf("%s: %d failure(s)\n", failures ? "FAILED" : "passed", failures);
    return failures ? 1 : 0;
}

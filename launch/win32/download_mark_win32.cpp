// The mark of the web: when the stub itself came from the internet (its
// Zone.Identifier stream), every extracted file gets the same stream, so the
// platform still checks the started program as a downloaded one. Done after
// extraction and before the start, by walking the folder.
#include <windows.h>

#include "files/shared_helpers.h"
#include "launch/launch_platform.h"

namespace zbx {

namespace {

constexpr DWORD kMarkLimit = 8192;
const char kStream[] = ":Zone.Identifier";

struct Mark {
    char bytes[kMarkLimit];
    DWORD size;
};

void markFile(const char* path, const Mark& mark) {
    char streamPath[MAX_PATH + sizeof kStream];
    strCopy(streamPath, sizeof streamPath, path);
    strAppend(streamPath, sizeof streamPath, kStream);
    DWORD attributes = GetFileAttributesA(path);
    bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    if (readOnly) SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY);
    HANDLE out = CreateFileA(streamPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(out, mark.bytes, mark.size, &written, nullptr);
        CloseHandle(out);
    }
    if (readOnly) SetFileAttributesA(path, attributes);
}

void markFolder(const char* folder, const Mark& mark, int depth) {
    if (depth > 128) return;
    char pattern[MAX_PATH];
    strCopy(pattern, sizeof pattern, folder);
    strAppend(pattern, sizeof pattern, "\\*");
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern, &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const char* name = found.cFileName;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        char path[MAX_PATH];
        strCopy(path, sizeof path, folder);
        strAppend(path, sizeof path, "\\");
        strAppend(path, sizeof path, name);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
        // A stream showing up as a name of its own (Wine keeps streams as
        // files "name:stream") is not marked again.
        bool streamName = false;
        for (const char* c = name; *c; ++c) streamName = streamName || *c == ':';
        if (streamName) continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            markFolder(path, mark, depth + 1);
        } else {
            markFile(path, mark);
        }
    } while (FindNextFileA(find, &found));
    FindClose(find);
}

}  // namespace

void propagateDownloadMark(const char* sourceFile, const char* folder) {
    char streamPath[MAX_PATH + sizeof kStream];
    strCopy(streamPath, sizeof streamPath, sourceFile);
    strAppend(streamPath, sizeof streamPath, kStream);
    HANDLE in = CreateFileA(streamPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (in == INVALID_HANDLE_VALUE) return;
    static Mark mark;
    mark.size = 0;
    BOOL ok = ReadFile(in, mark.bytes, kMarkLimit, &mark.size, nullptr);
    CloseHandle(in);
    if (!ok || mark.size == 0) return;
    markFolder(folder, mark, 0);
}

}  // namespace zbx

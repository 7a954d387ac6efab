// Path-string helpers over 8-bit ANSI paths with backslash separators.
#include "files/path_helpers.h"

#include <cstring>

#include "files/shared_helpers.h"
#include "platform/platform.h"

namespace zbx {

namespace {
// Takes paths apart and edits them, in place or into a caller's buffer, using fixed working
// buffers of this size, terminator included. The searches for a name, an extension or a cut point
// step with platformCharPrev and platformCharNext, because in double-byte code pages the second
// byte of a character can equal a backslash. pathRoot repeats pathCutLast until pathIsRoot accepts
// what is left, and pathWithoutRoot strips that result.
constexpr size_t kPathBuffer = 272;
}

char* pathAddBackslash(char* buffer, size_t size) {
    if (!buffer) return nullptr;
    size_t len = strnlen(buffer, size);
    // Text that is empty, already ends in a backslash or has no room for one more character stays
    // as it is, as does a buffer with no terminator within size.
    if (len > 0 && buffer[len - 1] != '\\' && len + 1 < size) {
        buffer[len] = '\\';
        buffer[len + 1] = 0;
    }
    return buffer;
}

char* pathRemoveBackslash(char* buffer) {
    if (!buffer) return nullptr;
    size_t len = strlen(buffer);
    // The length test keeps the backslash of "C:\", which names the root.
    if (len > 3 && buffer[len - 1] == '\\') buffer[len - 1] = 0;
    return buffer;
}

const char* pathFindExtension(const char* path) {
    if (!path) return nullptr;
    const char* p = path + strlen(path);
    while (p > path) {
        p = platformCharPrev(path, p);
        if (*p == '.') return p;
    }
    return nullptr;
}

// The buffer must hold kPathBuffer bytes. The extension brings its own dot: "a.txt" with ".zip"
// becomes "a.zip", and a null or empty one removes the old. The result 1 says only that the buffer
// was not null.
int pathReplaceExtension(char* buffer272, const char* extension) {
    if (!buffer272) return 0;
    char* dot = const_cast<char*>(pathFindExtension(buffer272));
    bool haveExtension = extension && *extension;
    if (dot) {
        size_t at = static_cast<size_t>(dot - buffer272);
        if (at >= kPathBuffer) return 1;
        if (haveExtension)
            strCopy(dot, kPathBuffer - at, extension);
        else
            *dot = 0;
    } else if (haveExtension) {
        strAppend(buffer272, kPathBuffer, extension);
    }
    return 1;
}

const char* pathFileName(const char* path) {
    if (!path) return nullptr;
    const char* p = path + strlen(path);
    while (p > path) {
        p = platformCharPrev(path, p);
        if (*p == '\\') return p + 1;
    }
    // Reached only without a backslash, so "C:x" gives "x". A path ending in a backslash has
    // already returned an empty name.
    const char* colon = strchr(path, ':');
    return colon ? colon + 1 : path;
}

char* pathCopyFileName(const char* path, char* out, size_t size) {
    if (!path || !out) return nullptr;
    const char* name = pathFileName(path);
    if (name == out) return out;
    // Going through tmp lets out overlap path.
    char tmp[kPathBuffer];
    strCopy(tmp, sizeof(tmp), name);
    strCopy(out, size, tmp);
    return out;
}

// Keeps the trailing separator, so a name can be appended directly: "C:\a\b.txt" gives "C:\a\",
// and a bare name gives "".
char* pathCopyFolder(const char* path, char* out, size_t size) {
    if (!path || !out) return nullptr;
    size_t n = static_cast<size_t>(pathFileName(path) - path);
    // Copying forward from the same start keeps the in-place case correct.
    strCopyN(out, size, path, n);
    return out;
}

// Cuts one level per call: "C:\a\b" becomes "C:\a", then "C:\", and the next call returns 0
// because nothing is left after the root.
int pathCutLast(char* buffer) {
    if (!buffer) return 0;
    char* p = buffer;
    char* cut = buffer;
    if (*p == '\\') {
        ++p;
        if (*p == '\\') ++p;
        cut = p;
    }
    while (*p) {
        if (*p == '\\') {
            cut = p;
            p = const_cast<char*>(platformCharNext(p));
        } else if (*p == ':') {
            p = const_cast<char*>(platformCharNext(p));
            if (*p == '\\') p = const_cast<char*>(platformCharNext(p));
            cut = p;
        } else {
            p = const_cast<char*>(platformCharNext(p));
        }
    }
    if (*cut == 0) return 0;
    *cut = 0;
    return 1;
}

int pathIsRoot(const char* path) {
    if (!path || !*path) return 0;
    if (path[0] != '\\') return path[1] == ':' && path[2] == '\\' && path[3] == 0;
    if (path[1] == 0) return 1;
    if (path[1] != '\\') return 0;
    int further = 0;
    for (const char* p = path + 2; *p; ++p)
        if (*p == '\\') ++further;
    // "\\server" and "\\server\share" count as roots; "\\server\share\a" has two further
    // backslashes and does not.
    return further <= 1;
}

int pathRoot(const char* path, char* out, size_t size) {
    char buffer[kPathBuffer];
    strCopy(buffer, sizeof(buffer), path ? path : "");
    for (;;) {
        if (pathIsRoot(buffer)) {
            strCopy(out, size, buffer);
            return 1;
        }
        // A relative path ends here: "a\b" shrinks to "a", then to "", which cannot be cut.
        if (!pathCutLast(buffer)) {
            strCopy(out, size, "");
            return 0;
        }
    }
}

char* pathWithoutRoot(const char* path, char* out, size_t size) {
    if (!out) return out;
    char whole[kPathBuffer], root[kPathBuffer];
    strCopy(whole, sizeof(whole), path ? path : "");
    if (pathRoot(whole, root, sizeof(root)) && root[0])
        strCopy(out, size, whole + strlen(root));
    else
        strCopy(out, size, whole);
    return out;
}

// Counts from 1 and returns an index, or the string's length when there are fewer than n;
// folderCreateChain relies on that to see its last level.
size_t pathNthBackslash(const char* path, int n) {
    if (!path) return 0;
    size_t i = 0;
    int seen = 0;
    for (; path[i]; ++i)
        if (path[i] == '\\' && ++seen == n) return i;
    return i;
}

void pathSlashesToBackslashes(char* buffer) {
    if (!buffer) return;
    for (; *buffer; ++buffer)
        if (*buffer == '/') *buffer = '\\';
}

}  // namespace zbx

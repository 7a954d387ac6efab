// Path helpers and the wildcard match on arbitrary strings. Input: name,
// a NUL, pattern. Every helper must stay inside its 272-byte buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files/path_helpers.h"
#include "files/shared_helpers.h"
#include "files/windows_names.h"

// Cuts the input at its first NUL and passes the two strings through the path helpers, mostly
// ignoring what they return. Two outcomes abort: a buffer left without a terminator, and a cut
// loop that does not end.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    const char* split = static_cast<const char*>(memchr(bytes, 0, size));
    size_t nameLength = split ? static_cast<size_t>(split - bytes) : size;
    char name[272], pattern[272];
    zbx::strCopyN(name, sizeof name, bytes, nameLength);
    zbx::strCopyN(pattern, sizeof pattern, split ? split + 1 : "",
                  split ? size - nameLength - 1 : 0);

    zbx::wildcardMatch(name, pattern);
    zbx::upperCase(name);

    char buffer[272], out[272];
    strcpy(buffer, name);
    zbx::pathAddBackslash(buffer, sizeof buffer);
    zbx::pathRemoveBackslash(buffer);
    // An empty pattern becomes a null extension, so the input can reach both forms of the call.
    zbx::pathReplaceExtension(buffer, pattern[0] ? pattern : nullptr);
    if (!memchr(buffer, 0, sizeof buffer)) abort();
    zbx::pathCopyFileName(name, out, sizeof out);
    zbx::pathCopyFolder(name, out, sizeof out);
    zbx::pathRoot(name, out, sizeof out);
    zbx::pathWithoutRoot(name, out, sizeof out);
    zbx::pathNthBackslash(name, 3);
    // Starts again from the whole name, because the edits above changed the buffer. It holds at
    // most 271 characters, which bounds the cuts below.
    strcpy(buffer, name);
    for (int guard = 0; zbx::pathCutLast(buffer); ++guard)
        if (guard > 272) abort();  // every cut shortens the path
    zbx::pathIsRoot(name);
    zbx::windowsNameProblem(name);
    return 0;
}

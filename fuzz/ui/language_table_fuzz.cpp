// The profile reader and the language table on arbitrary text, then every
// loaded text through the message formatter with a few arguments.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "files/file_services.h"
#include "platform/platform.h"
#include "ui/language_table.h"
#include "ui/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static char path[272];
    // The static array starts zeroed, so an empty path marks the first call; later inputs reuse
    // the same file.
    if (!path[0]) {
        char folder[] = "/tmp/zbx-fuzz-lang-XXXXXX";
        if (!mkdtemp(folder)) abort();
        char native[300];
        strcpy(native, folder);
        strcat(native, "/lang.txt");
        zbx::platformSystemPath(native, path, sizeof path);
    }
    zbx::FileHandle h = zbx::fileOpen(path, "wb");
    if (h == zbx::kInvalidFile) abort();
    zbx::fileWrite(h, data, static_cast<uint32_t>(size));
    zbx::fileClose(h);

    char value[64];
    // Runs whether or not the table loads, so the profile reader sees malformed text too; the
    // result must be terminated within 64 bytes.
    zbx::platformProfileString("data", "1", "d", value, sizeof value, path);
    if (!memchr(value, 0, sizeof value)) abort();
    if (zbx::loadLanguageTable(path)) {
        // One text, one number and one empty text, so a placeholder can also meet an argument that
        // adds nothing.
        zbx::TextArg args[] = {zbx::textArg("name"), zbx::numberArg(28118), zbx::textArg("")};
        for (int n = 0; n < zbx::kLanguageTextCount; ++n) {
            char out[300];
            zbx::formatText(out, sizeof out, zbx::languageText(n), args, 3);
            // The terminator has to lie inside the 300 bytes, so 299 characters is the longest
            // result accepted.
            if (strlen(out) >= sizeof out) abort();
        }
    }
    zbx::resetLanguageTable();
    return 0;
}

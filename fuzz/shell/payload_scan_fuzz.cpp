// The payload scan on arbitrary bytes after the 50,000-byte program image:
// header search, language text, configuration fields and derived settings.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "files/file_services.h"
#include "launch/sfx_state.h"
#include "platform/platform.h"
#include "shell/payload_scan.h"
#include "ui/language_table.h"

namespace {

// Answers a message box with OK at once, so a box raised during a scan cannot hold up the fuzzing
// run.
int quietBox(void*, const char*, const char*, uint32_t) {
    return zbx::kIdOk;
}

char nativeFile[256];

void prepare() {
    // The folder and the hook are set up on the first input and kept for the rest of the process.
    static bool done = false;
    if (done) return;
    done = true;
    zbx::platformSetMessageBoxHook(quietBox);
    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/zbx-fuzz-scan-XXXXXX";
    if (!mkdtemp(folder)) abort();
    setenv("TMPDIR", folder, 1);
    strcpy(nativeFile, folder);
    strcat(nativeFile, "/own.exe");
    zbx::platformSystemPath(nativeFile, zbx::ownPath, sizeof zbx::ownPath);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    prepare();
    zbx::FileHandle h = zbx::fileOpen(zbx::ownPath, "wb");
    if (h == zbx::kInvalidFile) abort();
    // Static storage makes the image all zeros and keeps 50,000 bytes off the stack; the input
    // then begins at offset 50,000.
    static uint8_t image[50000];
    zbx::fileWrite(h, image, sizeof image);
    zbx::fileWrite(h, data, static_cast<uint32_t>(size));
    zbx::fileClose(h);
    int code = zbx::payloadScan();
    // A result outside these five aborts, which the fuzzer records as a crash.
    if (code != 0 && code != -1 && code != -2 && code != 5 && code != 7) abort();
    if (code == 0) {
        // Every text is terminated within its buffer.
        if (!memchr(zbx::sfxConfig.messageText, 0, sizeof zbx::sfxConfig.messageText)) abort();
        if (!memchr(zbx::sfxConfig.runCommand, 0, sizeof zbx::sfxConfig.runCommand)) abort();
        if (!memchr(zbx::runParameters, 0, sizeof zbx::runParameters)) abort();
        for (int n = 0; n < zbx::kLanguageTextCount; ++n)
            if (!zbx::languageText(n)[0]) abort();
    }
    // Also reached after a failed scan, so texts loaded for one input do not carry over to the
    // next.
    zbx::resetLanguageTable();
    return 0;
}

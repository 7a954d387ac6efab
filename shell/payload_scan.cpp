// The payload block: header search after offset 50,000, the language text
// through a temporary file, the configuration fields, the derived settings.
#include "shell/payload_scan.h"

#include <cstdlib>
#include <cstring>

#include "files/file_services.h"
#include "files/path_helpers.h"
#include "files/shared_helpers.h"
#include "launch/sfx_state.h"
#include "ui/language_table.h"

namespace zbx {

namespace {

constexpr uint32_t kScanLimit = 1048576;
constexpr uint64_t kVerifyLimit = 16777216;

uint32_t readLe32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Reads until count bytes or the end; a failed read counts as nothing read.
uint32_t readFully(FileHandle h, void* buffer, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        int32_t r = fileRead(h, static_cast<char*>(buffer) + done, count - done);
        if (r <= 0) break;
        done += static_cast<uint32_t>(r);
    }
    return done;
}

// The offset of the first header in buffer[0, n), or -1.
int64_t findHeader(const unsigned char* buffer, uint32_t n) {
    if (n <= kPayloadHeaderSize) return -1;
    for (uint32_t i = 0; i < n - kPayloadHeaderSize; ++i) {
        const unsigned char* p = buffer + i;
        if (memcmp(p, "ZB5SFX", 6) != 0) continue;
        if (readLe32(p + 6) != kPayloadMagic) continue;
        if (readLe32(p + 10) < kPayloadVersion) continue;
        uint32_t size = readLe32(p + 14);
        if (size < 1 || size > 65535) continue;
        return i;
    }
    return -1;
}

uint32_t readNumber(FileHandle h) {
    unsigned char b[4];
    return readFully(h, b, 4) == 4 ? readLe32(b) : 0;
}

// Reads a counted text; the count is clamped to limit, and the bytes beyond
// it are left for the next field. Returns the clamped count.
uint32_t readText(FileHandle h, char* field, uint32_t limit) {
    uint32_t count = readNumber(h);
    if (count > limit) count = limit;
    if (count) readFully(h, field, count);
    return count;
}

// Ends text at its first '|' (unless that is its first character) and copies
// what follows into parameters (when given).
void splitAtBar(char* text, char* parameters) {
    char* bar = strchr(text, '|');
    if (!bar) return;
    if (parameters) strCopy(parameters, 272, bar + 1);
    if (bar != text) *bar = 0;
}

void readConfiguration(FileHandle own, uint32_t* waitProgramCount) {
    SfxConfig& c = sfxConfig;
    c.mode = readNumber(own);
    c.spare1 = readNumber(own);
    c.spare2 = readNumber(own);
    readText(own, c.messageCaption, 255);
    readText(own, c.messageText, 4095);
    c.messageStyle = readNumber(own);
    readText(own, c.aboutText, 255);
    readText(own, c.extractFolder, 255);
    readText(own, c.folderRunCommand, 255);
    c.overwriteWithoutAsking = readNumber(own);
    c.silent = readNumber(own);
    readText(own, c.welcomeText, 255);
    readText(own, c.runCommand, 255);
    *waitProgramCount = readText(own, c.waitProgram, 255);
    readText(own, c.spare3, 255);
    c.spare4 = readNumber(own);
    c.spare5 = readNumber(own);
}

}  // namespace

void deriveSfxSettings(int64_t ownSize, uint32_t waitProgramCount) {
    SfxConfig& c = sfxConfig;
    verifyAtStart = static_cast<uint64_t>(ownSize) <= kVerifyLimit ? 1 : 0;
    if (c.mode == 2) {
        splitAtBar(c.runCommand, runParameters);
        if (waitProgramCount == 0)
            strCopy(c.waitProgram, sizeof(c.waitProgram), c.runCommand);
        else
            splitAtBar(c.waitProgram, nullptr);
        overwriteAll = 1;
    } else if (c.mode == 0) {
        splitAtBar(c.folderRunCommand, runParameters);
        if (c.extractFolder[0] == 0) {
            pathCopyFolder(ownPath, c.extractFolder, sizeof(c.extractFolder));
            pathRemoveBackslash(c.extractFolder);
        }
        if (c.overwriteWithoutAsking || c.silent) overwriteAll = 1;
    }
    messageFirst = c.messageText[0] ? 1 : 0;
}

namespace {

int fail(int code) {
    showStartupMessage(code);
    return code;
}

// Copies size bytes from the own file's position to the language file.
void copyLanguageText(FileHandle own, FileHandle language, unsigned char* buffer,
                      uint32_t bufferSize, uint32_t size) {
    while (size) {
        uint32_t piece = size < bufferSize ? size : bufferSize;
        int32_t got = fileRead(own, buffer, piece);
        if (got <= 0) break;
        fileWrite(language, buffer, static_cast<uint32_t>(got));
        size -= static_cast<uint32_t>(got);
    }
}

}  // namespace

int payloadScan() {
    memset(&sfxConfig, 0, sizeof(sfxConfig));
    memset(runParameters, 0, sizeof(runParameters));
    overwriteAll = verifyAtStart = messageFirst = 0;

    FileHandle own = fileOpen(ownPath, "rb");
    // Without its own file the program has no texts and nothing to extract.
    if (own == kInvalidFile) return fail(-1);
    int64_t ownSize = fileSize(own);
    if (ownSize < 0) ownSize = 0;
    uint32_t scanSize = ownSize < kScanLimit ? static_cast<uint32_t>(ownSize) : kScanLimit;
    unsigned char* buffer = static_cast<unsigned char*>(malloc(scanSize ? scanSize : 1));
    if (!buffer) {
        fileClose(own);
        return fail(7);
    }
    uint32_t n = 0;
    if (fileSeek(own, kPayloadSearchStart, kSeekBegin) == kPayloadSearchStart)
        n = readFully(own, buffer, scanSize);
    int64_t at = findHeader(buffer, n);
    if (at < 0) {
        fileClose(own);
        free(buffer);
        return fail(-1);
    }
    uint32_t textSize = readLe32(buffer + at + 14);
    int64_t textStart = kPayloadSearchStart + at + kPayloadHeaderSize;

    char tempPath[272];
    char languagePath[272];
    FileHandle language = kInvalidFile;
    if (platformTempPath(tempPath, sizeof(tempPath)) == kPlatformOk)
        language = createTempFileExclusive(tempPath, ".~cx", languagePath, sizeof(languagePath));
    if (language == kInvalidFile) {
        fileClose(own);
        free(buffer);
        return fail(5);
    }
    if (fileSeek(own, textStart, kSeekBegin) == textStart)
        copyLanguageText(own, language, buffer, scanSize, textSize);
    fileClose(language);
    free(buffer);

    int loaded = loadLanguageTable(languagePath);
    fileDelete(languagePath);  // also after a rejection: leave nothing behind
    if (!loaded) {
        fileClose(own);
        return fail(-2);
    }

    uint32_t waitProgramCount = 0;
    if (fileSeek(own, textStart + textSize, kSeekBegin) == textStart + textSize)
        readConfiguration(own, &waitProgramCount);
    fileClose(own);
    deriveSfxSettings(ownSize, waitProgramCount);
    return 0;
}

}  // namespace zbx

// The profile-string reader (GetPrivateProfileStringA rules) for platforms
// that have none: sections and keys match without regard to case, blanks
// around '=' and at both ends of a value are dropped, one pair of enclosing
// quotes is removed, and the text is cut to fit.
#include <stdlib.h>
#include <string.h>

#include "platform/platform.h"

namespace zbx {
namespace {

constexpr int64_t kMaxProfileBytes = 16 * 1024 * 1024;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Case-free comparison of [a, a + len) with the terminated string b.
bool sameName(const char* a, size_t len, const char* b) {
    size_t blen = strlen(b);
    if (blen != len) return false;
    for (size_t i = 0; i < len; ++i) {
        char x[2] = {a[i], 0}, y[2] = {b[i], 0};
        platformCharUpper(x);
        platformCharUpper(y);
        if (x[0] != y[0]) return false;
    }
    return true;
}

uint32_t copyOut(const char* text, size_t len, char* out, uint32_t size) {
    if (!out || size == 0) return 0;
    if (len > size - 1) len = size - 1;
    memcpy(out, text, len);
    out[len] = 0;
    return static_cast<uint32_t>(len);
}

// The whole file, terminated; null when it cannot be read.
char* readWhole(const char* path, size_t* length) {
    PlatformHandle h = kInvalidHandle;
    if (platformCreateFile(path, kAccessRead, kShareReadWrite, kOpenExisting, 0, 0, &h))
        return nullptr;
    int64_t size = -1;
    if (platformFileSize(h, &size) || size < 0 || size > kMaxProfileBytes) {
        platformCloseFile(h);
        return nullptr;
    }
    char* data = static_cast<char*>(malloc(static_cast<size_t>(size) + 1));
    size_t got = 0;
    while (data && got < static_cast<size_t>(size)) {
        uint32_t r = 0;
        if (platformRead(h, data + got, static_cast<uint32_t>(size - got), &r) || r == 0) break;
        got += r;
    }
    platformCloseFile(h);
    if (!data) return nullptr;
    data[got] = 0;
    *length = strlen(data);  // a text file ends at a NUL byte
    return data;
}

// Finds the value of key in section; true and [*value, *value + *len) when found.
bool findValue(const char* data, size_t length, const char* section, const char* key,
               const char** value, size_t* valueLength) {
    const char* end = data + length;
    bool inSection = false;
    for (const char* line = data; line < end;) {
        const char* eol = line;
        while (eol < end && *eol != '\n') ++eol;
        const char* next = eol < end ? eol + 1 : eol;
        const char* s = line;
        while (s < eol && isBlank(*s)) ++s;
        const char* e = eol;
        while (e > s && isBlank(e[-1])) --e;
        if (s < e && *s == '[') {
            const char* close = e;
            while (close > s && close[-1] != ']') --close;
            const char* nameStart = s + 1;
            const char* nameEnd = close > nameStart ? close - 1 : e;
            while (nameStart < nameEnd && isBlank(*nameStart)) ++nameStart;
            while (nameEnd > nameStart && isBlank(nameEnd[-1])) --nameEnd;
            // Only the first section of the name counts, as on Windows.
            if (inSection) return false;
            inSection = sameName(nameStart, static_cast<size_t>(nameEnd - nameStart), section);
        } else if (inSection && s < e) {
            const char* eq = s;
            while (eq < e && *eq != '=') ++eq;
            const char* keyEnd = eq;
            while (keyEnd > s && isBlank(keyEnd[-1])) --keyEnd;
            // A line without '=' is a key without a value: not found.
            if (eq < e && sameName(s, static_cast<size_t>(keyEnd - s), key)) {
                const char* v = eq + 1;
                while (v < e && isBlank(*v)) ++v;
                size_t len = static_cast<size_t>(e - v);
                if (len >= 2 && (v[0] == '"' || v[0] == '\'') && v[len - 1] == v[0]) {
                    ++v;
                    len -= 2;
                }
                *value = v;
                *valueLength = len;
                return true;
            }
        }
        line = next;
    }
    return false;
}

}  // namespace

uint32_t platformProfileString(const char* section, const char* key, const char* defaultText,
                               char* out, uint32_t size, const char* path) {
    if (!defaultText) defaultText = "";
    if (!out || size == 0) return 0;
    if (!section || !key || !path) return copyOut(defaultText, strlen(defaultText), out, size);
    size_t length = 0;
    char* data = readWhole(path, &length);
    const char* value = nullptr;
    size_t valueLength = 0;
    uint32_t result;
    if (data && findValue(data, length, section, key, &value, &valueLength)) {
        result = copyOut(value, valueLength, out, size);
    } else {
        size_t len = strlen(defaultText);
        while (len && defaultText[len - 1] == ' ') --len;
        result = copyOut(defaultText, len, out, size);
    }
    free(data);
    return result;
}

}  // namespace zbx

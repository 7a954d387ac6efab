// Bounded copies into fixed buffers: always terminated, never overrun,
// truncation is silent.
#include <cstdio>
#include <cstring>

#include "engine/files/shared_helpers.h"

namespace zbx {

// Copies, joins and formats text within a given buffer size. strCopy and strAppend end in strCopyN
// and strPrint in strPrintV, which do the writing; a null or zero-sized buffer is left untouched.
void strCopy(char* dest, size_t size, const char* src) {
    strCopyN(dest, size, src, size);
}

void strCopyN(char* dest, size_t size, const char* src, size_t n) {
    if (!dest || size == 0) return;
    size_t i = 0;
    if (src)
        for (; i + 1 < size && i < n && src[i]; ++i) dest[i] = src[i];
    // With size 4 and "abcdef" the loop stops at i = 3, leaving "abc" and the zero; a null src
    // gives an empty string.
    dest[i] = 0;
}

void strAppend(char* dest, size_t size, const char* src) {
    if (!dest || size == 0) return;
    size_t len = 0;
    while (len < size && dest[len]) ++len;
    if (len == size) return;  // not terminated within size: leave it alone
    strCopyN(dest + len, size - len, src, size);
}

void strPrintV(char* dest, size_t size, const char* format, va_list args) {
    if (!dest || size == 0) return;
    if (!format) {
        dest[0] = 0;
        return;
    }
    int n = vsnprintf(dest, size, format, args);
    if (n < 0) dest[0] = 0;
    dest[size - 1] = 0;
}

void strPrint(char* dest, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    strPrintV(dest, size, format, args);
    va_end(args);
}

}  // namespace zbx

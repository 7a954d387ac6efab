// Windows-1252 (ANSI) and 850 (OEM) on POSIX, through Unicode code points.
#include <errno.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/posix/posix_errors.h"
#include "platform/windows_1252.h"

namespace zbx {
namespace {

// Upper halves of the two code pages.
const uint16_t* const kAnsiHigh = kWindows1252High;

// Entry i holds the code point of byte 0x80 + i, so the order and the length of 128 must be kept.
// Entry 4 is 0x00E4, which is therefore byte 0x84.
const uint16_t kOemHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557,
    0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB,
    0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9,
    0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// Both code pages equal ASCII below 0x80, so a table is needed for the upper half alone.
uint32_t toUnicode(const uint16_t* high, unsigned char c) {
    return c < 0x80 ? c : high[c - 0x80];
}

// The byte for a code point, or -1 when the code page has none.
int fromUnicode(const uint16_t* high, uint32_t u) {
    if (u < 0x80) return static_cast<int>(u);
    for (int i = 0; i < 128; ++i)
        if (high[i] == u) return 0x80 + i;
    return -1;
}

// Goes from byte to code point to byte: OEM 0x84 becomes U+00E4 and then ANSI 0xE4. One byte in
// gives one byte out, so `out` may be the same buffer as `in`. A null `in` counts as empty, and
// text that does not fit is cut at size - 1 characters.
size_t convert8(const uint16_t* from, const uint16_t* to, const char* in, char* out, size_t size) {
    if (size == 0) return 0;
    size_t n = 0;
    for (; in && *in && n + 1 < size; ++in) {
        int b = fromUnicode(to, toUnicode(from, static_cast<unsigned char>(*in)));
        out[n++] = b < 0 ? '?' : static_cast<char>(b);
    }
    out[n] = 0;
    return n;
}

}  // namespace

size_t platformOemToAnsi(const char* in, char* out, size_t size) {
    return convert8(kOemHigh, kAnsiHigh, in, out, size);
}

size_t platformAnsiToOem(const char* in, char* out, size_t size) {
    return convert8(kAnsiHigh, kOemHigh, in, out, size);
}

// Returns the bytes written without the terminator. Code points come from a 16-bit table, so three
// bytes per character are enough.
size_t platformAnsiToUtf8(const char* in, char* out, size_t size) {
    if (size == 0) return 0;
    size_t n = 0;
    for (; in && *in; ++in) {
        uint32_t u = toUnicode(kAnsiHigh, static_cast<unsigned char>(*in));
        char buf[3];
        size_t len;
        if (u < 0x80) {
            buf[0] = static_cast<char>(u);
            len = 1;
        } else if (u < 0x800) {
            buf[0] = static_cast<char>(0xC0 | (u >> 6));
            buf[1] = static_cast<char>(0x80 | (u & 0x3F));
            len = 2;
        } else {
            // U+20AC splits into 2, 0x02 and 0x2C and comes out as E2 82 AC.
            buf[0] = static_cast<char>(0xE0 | (u >> 12));
            buf[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            buf[2] = static_cast<char>(0x80 | (u & 0x3F));
            len = 3;
        }
        if (n + len + 1 > size) break;  // never split a character
        memcpy(out + n, buf, len);
        n += len;
    }
    out[n] = 0;
    return n;
}

// Decodes one character per round and looks it up in the ANSI table; what the code page lacks
// becomes '?'. A null input counts as empty.
size_t platformUtf8ToAnsi(const char* in, char* out, size_t size) {
    if (size == 0) return 0;
    size_t n = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in ? in : "");
    while (*p && n + 1 < size) {
        uint32_t u = *p;
        int extra = 0;
        if (u >= 0xF0 && u < 0xF8) {
            u &= 0x07;
            extra = 3;
        } else if (u >= 0xE0) {
            u &= 0x0F;
            extra = 2;
        } else if (u >= 0xC0) {
            u &= 0x1F;
            extra = 1;
        } else if (u >= 0x80) {
            u = 0xFFFD;  // stray continuation byte
        }
        ++p;
        // A byte that does not continue the sequence is left unread and starts the next character,
        // so E2 41 keeps its 'A'. The terminator is such a byte too, so a cut-off sequence cannot
        // run past the end.
        for (int i = 0; i < extra; ++i) {
            if ((*p & 0xC0) != 0x80) {
                u = 0xFFFD;
                break;
            }
            u = (u << 6) | (*p++ & 0x3F);
        }
        int b = fromUnicode(kAnsiHigh, u);
        out[n++] = b < 0 ? '?' : static_cast<char>(b);
    }
    out[n] = 0;
    return n;
}

// A null path fails with ENAMETOOLONG as well. Except when `size` is 0 or the path is null, `out`
// is left as a terminated string.
PlatformError platformNativePath(const char* path, char* out, size_t size) {
    if (!path || size == 0) return posixFail(ENAMETOOLONG);
    size_t need = 0;
    // Budgets the worst case of three bytes for each byte from 0x80 up, so the conversion below
    // cannot be cut short. A single such byte needs a buffer of 4.
    for (const char* p = path; *p; ++p) need += static_cast<unsigned char>(*p) < 0x80 ? 1 : 3;
    if (need + 1 > size) {
        out[0] = 0;
        return posixFail(ENAMETOOLONG);
    }
    platformAnsiToUtf8(path, out, size);
    // Replacing single bytes is sound after the conversion, because every byte of a multi-byte
    // UTF-8 character is 0x80 or higher.
    for (char* p = out; *p; ++p)
        if (*p == '\\') *p = '/';
    return kPlatformOk;
}

// The reverse of platformNativePath. On ENAMETOOLONG `out` still holds the cut name, except when
// `size` is 0 or the input is null.
PlatformError platformSystemPath(const char* nativePath, char* out, size_t size) {
    if (!nativePath || size == 0) return posixFail(ENAMETOOLONG);
    size_t n = platformUtf8ToAnsi(nativePath, out, size);
    for (size_t i = 0; i < n; ++i)
        if (out[i] == '/') out[i] = '\\';
    // Did the whole name fit? Count the characters of the input.
    size_t chars = 0;
    // Continuation bytes are not counted, so a two-byte character counts once, just as it gives
    // one ANSI byte.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(nativePath); *p; ++p)
        if ((*p & 0xC0) != 0x80) ++chars;
    return n >= chars ? kPlatformOk : posixFail(ENAMETOOLONG);
}

// Works in place by Windows-1252 rules, whatever the C locale is. 0xF7 is the division sign and
// has no upper case; 0x9A, 0x9C and 0x9E lie 16 above their capitals, not 32.
char* platformCharUpper(char* buffer) {
    if (!buffer) return buffer;
    for (unsigned char* p = reinterpret_cast<unsigned char*>(buffer); *p; ++p) {
        unsigned char c = *p;
        if (c >= 'a' && c <= 'z')
            *p = static_cast<unsigned char>(c - 32);
        else if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
            *p = static_cast<unsigned char>(c - 32);
        else if (c == 0x9A || c == 0x9C || c == 0x9E)
            *p = static_cast<unsigned char>(c - 16);
        else if (c == 0xFF)
            *p = 0x9F;
    }
    return buffer;
}

// A character is one byte here; at the terminator the position stays put.
const char* platformCharNext(const char* position) {
    return (position && *position) ? position + 1 : position;
}

// Never goes before `start`, which is also the answer for a null position.
const char* platformCharPrev(const char* start, const char* position) {
    return (position && start && position > start) ? position - 1 : start;
}

// Compares upper-cased bytes as unsigned values and gives -1, 0 or 1; null counts as empty. "ab"
// against "ABC" gives -1, since the terminator is below 'C'.
int platformCompareNoCase(const char* a, const char* b) {
    if (!a) a = "";
    if (!b) b = "";
    for (;; ++a, ++b) {
        char ca[2] = {*a, 0}, cb[2] = {*b, 0};
        platformCharUpper(ca);
        platformCharUpper(cb);
        unsigned char x = static_cast<unsigned char>(ca[0]), y = static_cast<unsigned char>(cb[0]);
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}

}  // namespace zbx

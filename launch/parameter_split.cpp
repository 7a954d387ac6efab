// Win32 command-line splitting, for platforms whose processes take an
// argument vector instead of one parameter text.
#include "launch/launch_platform.h"

namespace zbx {

namespace {
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
}  // namespace

// Copies the unquoted arguments one after another into storage, each with its terminator. For "a
// b" c\"d it stores a b at offset 0 and c"d at offset 4, and returns 2.
int splitParameters(const char* text, char* storage, size_t size, char** args, int maxArguments) {
    if (!text || !storage || size == 0) return -1;
    size_t used = 0;
    int count = 0;
    const char* p = text;
    for (;;) {
        while (isBlank(*p)) ++p;
        if (*p == 0) break;
        if (count >= maxArguments) return -1;
        // The argument is opened before its first character is read, so a bare "" still counts as
        // an empty argument.
        args[count++] = storage + used;
        bool quoted = false;
        while (*p && (quoted || !isBlank(*p))) {
            char out = 0;
            int emit = 1;
            if (*p == '\\') {
                size_t slashes = 0;
                while (p[slashes] == '\\') ++slashes;
                // Three backslashes and a quote give one backslash and a literal quote.
                if (p[slashes] == '"') {
                    // 2n backslashes + quote: n backslashes, the quote toggles;
                    // 2n+1: n backslashes and a literal quote.
                    for (size_t i = 0; i < slashes / 2; ++i) {
                        // Keeps one byte back for the terminator: with size 4, a first argument
                        // holds at most 3 characters.
                        if (used + 1 >= size) return -1;
                        storage[used++] = '\\';
                    }
                    p += slashes;
                    if (slashes % 2) {
                        out = '"';
                        ++p;
                    } else {
                        emit = 0;  // the quote is handled on the next turn
                    }
                } else {
                    for (size_t i = 0; i < slashes; ++i) {
                        if (used + 1 >= size) return -1;
                        storage[used++] = '\\';
                    }
                    p += slashes;
                    emit = 0;
                }
            } else if (*p == '"') {
                // Inside quotes a doubled quote stands for one quote and the quoting goes on:
                // "a""b" becomes a"b.
                if (quoted && p[1] == '"') {
                    out = '"';
                    p += 2;
                } else {
                    quoted = !quoted;
                    ++p;
                    emit = 0;
                }
            } else {
                out = *p++;
            }
            if (emit) {
                if (used + 1 >= size) return -1;
                storage[used++] = out;
            }
        }
        // An empty argument emits nothing and so skips the checks above; it can arrive here with
        // storage already full.
        if (used + 1 > size) return -1;
        storage[used++] = 0;
    }
    return count;
}

}  // namespace zbx

/*
 * Expands numbered message patterns into a bounded buffer, and separately judges whether a pattern
 * suits its arguments. Both walks read inserts through insertNumber, so they agree on where a
 * number ends; formatMessageInserts then skips the text between exclamation marks, while
 * messageInsertsAreSafe hands it to plainConversion. sizeLineFor stands apart and picks the text
 * and number for a file size.
 */
#include "ui/message_formatter.h"

#include <cstring>

namespace zbx {
namespace {

struct Output {
    char* out;
    size_t size;
    size_t used = 0;
    void put(char c) {
        // Keeps one byte free for the terminator: a size of 4 takes three characters, and the rest
        // are dropped silently.
        if (used + 1 < size) out[used++] = c;
    }
    void put(const char* s) {
        while (s && *s) put(*s++);
    }
};

// Reads the insert number after a '%' (one or two digits, the first 1 to 9)
// and steps p past it. 0 when p does not start an insert.
int insertNumber(const char*& p) {
    if (*p < '1' || *p > '9') return 0;
    int number = *p++ - '0';
    // At most two digits belong to the number, so "%123" is insert 12 followed by a plain "3".
    if (*p >= '0' && *p <= '9') number = number * 10 + (*p++ - '0');
    return number;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A printf conversion without '*', '%n' or a wide argument, for one kind.
bool plainConversion(const char* fmt, size_t length, char kind) {
    size_t i = 0;
    while (i < length && fmt[i] && std::strchr("-+ #0", fmt[i])) ++i;
    size_t digits = 0;
    while (i < length && isDigit(fmt[i])) ++i, ++digits;
    if (digits > 3) return false;
    if (i < length && fmt[i] == '.') {
        ++i;
        digits = 0;
        while (i < length && isDigit(fmt[i])) ++i, ++digits;
        if (digits > 3) return false;
    }
    if (i < length && (fmt[i] == 'l' || fmt[i] == 'h')) ++i;
    // Exactly one character must be left for the conversion. "ld" passes, but "lld" fails because
    // only one length letter is skipped, and an empty "!!" fails as well.
    if (i + 1 != length) return false;
    char conversion = fmt[i];
    if (kind == 's') return conversion == 's';
    return conversion && std::strchr("diuxXoc", conversion);
}

}  // namespace

void formatMessageInserts(const char* pattern, const char* const* arguments, int count, char* out,
                          size_t size) {
    if (size == 0) return;
    Output o{out, size};
    for (const char* p = pattern ? pattern : ""; *p;) {
        if (*p != '%') {
            o.put(*p++);
            continue;
        }
        ++p;
        if (int number = insertNumber(p)) {
            if (*p == '!') {
                const char* close = std::strchr(p + 1, '!');
                // Without a closing mark, p stays put and the "!" is printed as ordinary text.
                if (close) p = close + 1;
            }
            if (number <= count && arguments) o.put(arguments[number - 1]);
            continue;
        }
        char c = *p;
        // A lone percent sign at the end of the pattern stops here too, before p could step past
        // the terminator.
        if (c == 0 || c == '0') break;
        ++p;
        if (c == 'n')
            o.put('\n');
        else if (c == 't')
            o.put('\t');
        else if (c == 'r')
            o.put('\r');
        else
            o.put(c);  // %% and the other escapes stand for the character
    }
    out[o.used] = 0;
}

SizeLine sizeLineFor(uint64_t bytes) {
    if (bytes < 1024) return SizeLine{20, static_cast<int32_t>(bytes)};
    // Whole KB are rounded down: 1536 bytes give text 21 with 1, while 1023 bytes still give text
    // 20 with 1023.
    return SizeLine{21, static_cast<int32_t>(static_cast<uint32_t>(bytes / 1024))};
}

int messageInsertsAreSafe(const char* pattern, const char* kinds) {
    if (!pattern) return 0;
    int count = kinds ? static_cast<int>(std::strlen(kinds)) : 0;
    for (const char* p = pattern; *p;) {
        if (*p++ != '%') continue;
        int number = insertNumber(p);
        if (!number) {
            if (*p) ++p;  // an escape: the next character is not a '%' of its own
            continue;
        }
        // Also keeps the kinds lookup below in range: with null kinds the count is 0, so any
        // insert is refused before kinds is read.
        if (number > count) return 0;
        if (*p != '!') continue;
        const char* close = std::strchr(p + 1, '!');
        if (!close) return 0;
        if (!plainConversion(p + 1, static_cast<size_t>(close - p - 1), kinds[number - 1]))
            return 0;
        p = close + 1;
    }
    return 1;
}

}  // namespace zbx

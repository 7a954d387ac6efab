#include "ui/message_formatter.h"

namespace zbx {
namespace {

struct Output {
    char* out;
    size_t size;
    size_t used = 0;
    void put(char c) {
        if (used + 1 < size) out[used++] = c;
    }
    void put(const char* s) {
        while (s && *s) put(*s++);
    }
};

}  // namespace

void formatMessageInserts(const char* pattern, const char* const* arguments, int count, char* out,
                          size_t size) {
    if (size == 0) return;
    Output o{out, size};
    for (const char* p = pattern; *p; ++p) {
        if (*p != '%') {
            o.put(*p);
            continue;
        }
        char next = p[1];
        if (next >= '1' && next <= '9') {
            int number = next - '0';
            ++p;
            if (p[1] >= '0' && p[1] <= '9') number = number * 10 + (*++p - '0');
            if (p[1] == '!') {
                const char* close = p + 2;
                while (*close && *close != '!') ++close;
                if (*close == '!') p = close;
            }
            if (number <= count) o.put(arguments[number - 1]);
        } else if (next == '%') {
            o.put('%');
            ++p;
        } else if (next == 'n') {
            o.put('\n');
            ++p;
        } else if (next == 0) {
            break;
        } else {
            o.put(*p);
        }
    }
    out[o.used] = 0;
}

}  // namespace zbx

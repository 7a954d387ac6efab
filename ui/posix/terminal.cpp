#include "ui/posix/terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/shared_helpers.h"
#include "platform/platform.h"

namespace zbx {
namespace {

int openTerminal() {
    return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

void writeAll(int fd, const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t n = write(fd, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

// Texts are in the ANSI code page; the terminal speaks UTF-8.
void writeAnsi(int fd, const char* ansi) {
    size_t size = std::strlen(ansi) * 3 + 1;
    char* utf8 = static_cast<char*>(std::malloc(size));
    if (!utf8) return;
    platformAnsiToUtf8(ansi, utf8, size);
    writeAll(fd, utf8);
    std::free(utf8);
}

// Drops the access-key marks of button labels ("&Alle" shows as "Alle").
void withoutAccessKeys(const char* label, char* out, size_t size) {
    size_t used = 0;
    for (const char* p = label; *p && used + 1 < size; ++p) {
        if (*p == '&' && p[1] != '&') continue;
        out[used++] = *p;
        if (*p == '&') ++p;
    }
    out[used] = 0;
}

}  // namespace

int terminalAvailable() {
    int fd = openTerminal();
    if (fd < 0) return 0;
    close(fd);
    return 1;
}

void terminalWrite(const char* text) {
    int fd = openTerminal();
    if (fd < 0) return;
    writeAnsi(fd, text);
    close(fd);
}

int terminalReadLine(char* out, size_t size, int echo, const char* prompt) {
    if (size == 0) return 0;
    out[0] = 0;
    int fd = openTerminal();
    if (fd < 0) return 0;
    termios saved;
    bool restore = false;
    if (!echo && tcgetattr(fd, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        restore = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    // The prompt only once echo is off: what is typed after it is seen must
    // be neither echoed nor dropped by the flush above.
    if (prompt) writeAnsi(fd, prompt);
    char line[1024];
    size_t used = 0;
    bool gotLine = false;
    for (;;) {
        char c;
        ssize_t n = read(fd, &c, 1);
        if (n <= 0) break;
        if (c == '\n') {
            gotLine = true;
            break;
        }
        if (c != '\r' && used + 1 < sizeof line) line[used++] = c;
    }
    line[used] = 0;
    // Drain, not flush: an answer typed ahead for the next question stays.
    if (restore) tcsetattr(fd, TCSADRAIN, &saved);
    close(fd);
    if (!gotLine && used == 0) return 0;
    platformUtf8ToAnsi(line, out, size);
    std::memset(line, 0, sizeof line);
    return 1;
}

int terminalChoice(const char* const* labels, int count) {
    for (;;) {
        char prompt[1024] = "";
        for (int i = 0; i < count; ++i) {
            char label[272];
            withoutAccessKeys(labels[i], label, sizeof label);
            char item[300];
            strPrint(item, sizeof item, "%s%d) %s", i ? "   " : "", i + 1, label);
            strAppend(prompt, sizeof prompt, item);
        }
        strAppend(prompt, sizeof prompt, "\n> ");
        terminalWrite(prompt);
        char answer[32];
        if (!terminalReadLine(answer, sizeof answer, 1)) return 0;
        int n = std::atoi(answer);
        if (n >= 1 && n <= count) return n;
    }
}

}  // namespace zbx

// Message boxes on a terminal: the text goes to stderr; a question is asked
// on the controlling terminal, and without one the default button answers.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/platform.h"

namespace zbx {
namespace {

MessageBoxHook hook = nullptr;

struct Button {
    char key;
    const char* label;
    int answer;
};

int buttonsFor(uint32_t style, Button* out) {
    switch (style & 0xF) {
        case kMbOkCancel:
            out[0] = {'o', "[O]k", kIdOk};
            out[1] = {'c', "[C]ancel", kIdCancel};
            return 2;
        case kMbYesNoCancel:
            out[0] = {'y', "[Y]es", kIdYes};
            out[1] = {'n', "[N]o", kIdNo};
            out[2] = {'c', "[C]ancel", kIdCancel};
            return 3;
        case kMbYesNo:
            out[0] = {'y', "[Y]es", kIdYes};
            out[1] = {'n', "[N]o", kIdNo};
            return 2;
        case kMbRetryCancel:
            out[0] = {'r', "[R]etry", kIdRetry};
            out[1] = {'c', "[C]ancel", kIdCancel};
            return 2;
        default:
            out[0] = {'o', "[O]k", kIdOk};
            return 1;
    }
}

void writeAll(int fd, const char* text) {
    size_t len = strlen(text);
    while (len) {
        ssize_t w = write(fd, text, len);
        if (w <= 0) return;
        text += w;
        len -= static_cast<size_t>(w);
    }
}

void writeUtf8(int fd, const char* ansi) {
    char buf[1024];
    while (ansi && *ansi) {
        // Convert in pieces so a long text needs no large buffer.
        char piece[300];
        size_t n = 0;
        while (ansi[n] && n < sizeof(piece) - 1) {
            piece[n] = ansi[n];
            ++n;
        }
        piece[n] = 0;
        ansi += n;
        platformAnsiToUtf8(piece, buf, sizeof(buf));
        for (char* p = buf; *p; ++p)
            if (*p == '\r') *p = ' ';
        writeAll(fd, buf);
    }
}

}  // namespace

void platformSetMessageBoxHook(MessageBoxHook newHook) {
    hook = newHook;
}

int platformMessageBox(void* owner, const char* text, const char* caption, uint32_t style) {
    if (hook) return hook(owner, text, caption, style);
    Button buttons[3];
    int count = buttonsFor(style, buttons);
    int defaultIndex = (style & kMbDefButton3) ? 2 : (style & kMbDefButton2) ? 1 : 0;
    if (defaultIndex >= count) defaultIndex = 0;
    writeUtf8(2, caption && *caption ? caption : "Error");
    writeAll(2, ": ");
    writeUtf8(2, text);
    writeAll(2, "\n");
    if (count == 1) return buttons[0].answer;
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return buttons[defaultIndex].answer;
    int answer = buttons[defaultIndex].answer;
    for (int attempt = 0; attempt < 5; ++attempt) {
        for (int i = 0; i < count; ++i) {
            writeAll(tty, i ? " " : "");
            writeAll(tty, buttons[i].label);
        }
        writeAll(tty, "? ");
        char line[64];
        ssize_t n = read(tty, line, sizeof(line) - 1);
        if (n <= 0) break;
        line[n] = 0;
        if (line[0] == '\n') break;  // Enter takes the default
        char c = line[0] | 0x20;
        int found = -1;
        for (int i = 0; i < count; ++i)
            if (buttons[i].key == c) found = i;
        if (found >= 0) {
            answer = buttons[found].answer;
            break;
        }
    }
    close(tty);
    return answer;
}

}  // namespace zbx

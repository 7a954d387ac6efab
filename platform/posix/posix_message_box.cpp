// Message boxes on a terminal: the text goes to stderr; a question is asked
// on the controlling terminal, and without one the default button answers.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/platform.h"

namespace zbx {
namespace {

// While set, it answers instead of the terminal, and the prelude does not run either.
MessageBoxHook hook = nullptr;
MessageBoxLabels labels = {nullptr, nullptr, nullptr, nullptr};
void (*prelude)() = nullptr;

struct Button {
    char key;
    char label[280];  // ANSI, the key in brackets: "[J]a"
    int answer;
};

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// "&Ja" and "Ja" both show as "[J]a" with the key j; "&&" is a plain "&".
void makeButton(Button& out, const char* label, const char* builtIn, int answer) {
    // A null or empty label falls back to the built-in English text, so both loops below have at
    // least one character to work on.
    if (!label || !*label) label = builtIn;
    const char* keyAt = nullptr;
    // The first single '&' marks the key; "&&" is stepped over as a pair so that its second half
    // is not taken for a mark. "Save && &Quit" becomes "Save & [Q]uit" with the key q.
    for (const char* p = label; *p; ++p) {
        if (p[0] == '&' && p[1] == '&') {
            ++p;
        } else if (p[0] == '&' && p[1]) {
            keyAt = p + 1;
            break;
        }
    }
    // Without a mark the first character is the key: "Yes" gives "[Y]es" and y.
    if (!keyAt) keyAt = label;
    size_t used = 0;
    // One pass adds up to three characters, so the bound keeps room for "[x]" and the terminator;
    // a longer label is cut.
    for (const char* p = label; *p && used + 4 < sizeof out.label; ++p) {
        if (p[0] == '&') {
            if (p[1] != '&') continue;
            ++p;
        }
        if (p == keyAt) {
            out.label[used++] = '[';
            out.label[used++] = *p;
            out.label[used++] = ']';
        } else {
            out.label[used++] = *p;
        }
    }
    out.label[used] = 0;
    out.key = lowerAscii(*keyAt);
    out.answer = answer;
}

// Fills out, which needs room for three buttons, and returns how many the low four bits of style
// call for. The order matters: the default button is chosen by its index here.
int buttonsFor(uint32_t style, Button* out) {
    switch (style & 0xF) {
        case kMbOkCancel:
            makeButton(out[0], labels.ok, "Ok", kIdOk);
            makeButton(out[1], labels.cancel, "Cancel", kIdCancel);
            return 2;
        case kMbYesNoCancel:
            makeButton(out[0], labels.yes, "Yes", kIdYes);
            makeButton(out[1], labels.no, "No", kIdNo);
            makeButton(out[2], labels.cancel, "Cancel", kIdCancel);
            return 3;
        case kMbYesNo:
            makeButton(out[0], labels.yes, "Yes", kIdYes);
            makeButton(out[1], labels.no, "No", kIdNo);
            return 2;
        case kMbRetryCancel:
            // MessageBoxLabels supplies no text for Retry here, so the built-in one is used.
            makeButton(out[0], nullptr, "Retry", kIdRetry);
            makeButton(out[1], labels.cancel, "Cancel", kIdCancel);
            return 2;
        default:
            makeButton(out[0], labels.ok, "Ok", kIdOk);
            return 1;
    }
}

// write() may take only part of the text, so the rest is sent again; on an error the remainder is
// dropped without a report.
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
        // A piece holds at most 299 bytes; even at three UTF-8 bytes for each, 897 and the
        // terminator fit in buf.
        size_t n = 0;
        while (ansi[n] && n < sizeof(piece) - 1) {
            piece[n] = ansi[n];
            ++n;
        }
        piece[n] = 0;
        ansi += n;
        platformAnsiToUtf8(piece, buf, sizeof(buf));
        // A carriage return would send the cursor back to the start of the line and let later text
        // overwrite it.
        for (char* p = buf; *p; ++p)
            if (*p == '\r') *p = ' ';
        writeAll(fd, buf);
    }
}

}  // namespace

void platformSetMessageBoxHook(MessageBoxHook newHook) {
    hook = newHook;
}

void platformSetMessageBoxPrelude(void (*newPrelude)()) {
    prelude = newPrelude;
}

void platformSetMessageBoxLabels(const MessageBoxLabels* newLabels) {
    // The struct is copied but not the strings, so the caller must keep those alive while the
    // labels are in use.
    labels = newLabels ? *newLabels : MessageBoxLabels{nullptr, nullptr, nullptr, nullptr};
}

int platformMessageBox(void* owner, const char* text, const char* caption, uint32_t style) {
    if (hook) return hook(owner, text, caption, style);
    if (prelude) prelude();
    Button buttons[3];
    int count = buttonsFor(style, buttons);
    int defaultIndex = (style & kMbDefButton3) ? 2 : (style & kMbDefButton2) ? 1 : 0;
    // A style may name a button that the box lacks, such as the third of two; the first one is
    // then the default.
    if (defaultIndex >= count) defaultIndex = 0;
    writeUtf8(2, caption && *caption ? caption : "Error");
    writeAll(2, ": ");
    writeUtf8(2, text);
    writeAll(2, "\n");
    // With one button there is nothing to choose, so the program goes on without waiting for a
    // key.
    if (count == 1) return buttons[0].answer;
    // The terminal is opened by name, so the question still reaches the user when stdin or stdout
    // is redirected.
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return buttons[defaultIndex].answer;
    int answer = buttons[defaultIndex].answer;
    // After five lines that match no button the default answers, so the loop cannot go on forever.
    for (int attempt = 0; attempt < 5; ++attempt) {
        for (int i = 0; i < count; ++i) {
            writeAll(tty, i ? " " : "");
            writeUtf8(tty, buttons[i].label);
        }
        writeAll(tty, "? ");
        char line[64];
        ssize_t n = read(tty, line, sizeof(line) - 1);
        // End of input or a read error also leaves the default in place.
        if (n <= 0) break;
        line[n] = 0;
        if (line[0] == '\n') break;  // Enter takes the default
        char c = lowerAscii(line[0]);
        int found = -1;
        // The search runs to the end, so if two labels share a key the later button answers.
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

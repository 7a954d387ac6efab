// The three message boxes of the language table and the text formatter.
#include "ui/messages.h"

#include <cstring>

#include "common/engine_types.h"
#include "common/exit_codes.h"
#include "files/path_helpers.h"
#include "files/shared_helpers.h"
#include "launch/sfx_state.h"
#include "platform/platform.h"
#include "ui/language_table.h"

namespace zbx {

namespace {

// Appends to a caller's buffer and drops what does not fit. The test length + 1 < size keeps the
// last byte free for the terminator, which put never writes: formatText sets it at the end. With
// size 4, "abcdef" leaves "abc" and length 3.
struct Writer {
    char* out;
    size_t size;
    size_t length;
    void put(char c) {
        if (length + 1 < size) out[length++] = c;
    }
    void put(const char* s, size_t n) {
        for (size_t i = 0; i < n && s[i]; ++i) put(s[i]);
    }
};

// Width is a minimum: longer text is written whole, shorter text is filled up. n must be the true
// character count, since the fill is computed from it. "42" in width 5 gives three pad characters
// in front, or three behind when left is set. Padding behind is made of blanks whatever pad says,
// because zeros there would change the number.
void putPadded(Writer& w, const char* s, size_t n, int width, bool left, char pad) {
    int fill = width > static_cast<int>(n) ? width - static_cast<int>(n) : 0;
    if (!left)
        for (int i = 0; i < fill; ++i) w.put(pad);
    w.put(s, n);
    if (left)
        for (int i = 0; i < fill; ++i) w.put(' ');
}

}  // namespace

// Arguments are taken strictly in the order of the placeholders; surplus ones are ignored. A null
// format counts as empty, and out ends up terminated whenever size is at least 1.
void formatText(char* out, size_t size, const char* format, const TextArg* args, int count) {
    if (!out || size == 0) return;
    Writer w{out, size, 0};
    int next = 0;
    for (const char* p = format ? format : ""; *p;) {
        if (*p != '%') {
            w.put(*p++);
            continue;
        }
        if (p[1] == '%') {
            w.put('%');
            p += 2;
            continue;
        }
        const char* q = p + 1;
        bool left = false;
        char pad = ' ';
        // Flags may come in either order and repeat. Leading zeros are used up here, so "%05u"
        // reaches the width loop as "5".
        for (; *q == '-' || *q == '0'; ++q) {
            if (*q == '-') left = true;
            if (*q == '0') pad = '0';
        }
        // Digits are still consumed once the value has reached 100, but no longer counted: "12345"
        // gives 123. This keeps the int from overflowing on a long run of digits.
        int width = 0;
        for (; *q >= '0' && *q <= '9'; ++q)
            if (width < 100) width = width * 10 + (*q - '0');
        // -1 means no precision was given. A bare "." leaves 0, which makes "%.s" print nothing.
        int precision = -1;
        if (*q == '.') {
            precision = 0;
            for (++q; *q >= '0' && *q <= '9'; ++q)
                if (precision < 4096) precision = precision * 10 + (*q - '0');
        }
        if (*q == 'l') ++q;
        char conversion = *q;
        // The end of the text needs its own test, because strchr also finds the terminating zero.
        // Advancing p by one alone sends the flags and digits through the loop again as plain
        // text, so "%5q" comes out unchanged.
        if (!conversion || !strchr("sudixXc", conversion)) {
            w.put(*p++);  // not a placeholder we know: the '%' stays text
            continue;
        }
        p = q + 1;
        // p is already past the placeholder, so a missing argument yields no output at all, not
        // even the padding of its width.
        if (next >= count || !args) continue;
        const TextArg& a = args[next++];
        if (left) pad = ' ';
        char number[24];
        // A text argument is printed as text even under a numeric conversion such as %u; the
        // precision shortens it for %s alone.
        if (a.text && conversion != 'c') {
            size_t n = strlen(a.text);
            if (conversion == 's' && precision >= 0 && static_cast<size_t>(precision) < n)
                n = static_cast<size_t>(precision);
            putPadded(w, a.text, n, width, left, ' ');
        } else if (conversion == 'c') {
            // A zero character has length 0, so it adds just the padding and cannot end the output
            // early.
            char c = a.text ? a.text[0] : static_cast<char>(a.number);
            putPadded(w, &c, c ? 1 : 0, width, left, ' ');
        } else {
            // For %d and %i the value goes through int32_t before it is widened to long:
            // 0xFFFFFFFF prints as -1 even where long has 64 bits.
            unsigned long u = a.number;
            if (conversion == 'x')
                strPrint(number, sizeof(number), "%lx", u);
            else if (conversion == 'X')
                strPrint(number, sizeof(number), "%lX", u);
            else if (conversion == 'd' || conversion == 'i')
                strPrint(number, sizeof(number), "%ld", static_cast<long>(static_cast<int32_t>(u)));
            else
                strPrint(number, sizeof(number), "%lu", u);
            putPadded(w, number, strlen(number), width, left, pad);
        }
    }
    out[w.length] = 0;
}

// Returns code unchanged on every path, so a caller can pass the result straight on. Silent mode
// and codes without a text here skip the box.
int showStartupMessage(int code) {
    if (sfxConfig.silent) return code;
    const char* text;
    switch (code) {
        case -2:
            text =
                "Kann Metadaten f\xFCr Spracheinstellungen nicht finden.\n\n"
                "Could not locate meta data for language settings.";
            break;
        case -1:
            text = "Kann Metadaten nicht finden.\n\nCould not locate meta data.";
            break;
        case 5:
            text =
                "Der Zugriff auf den Temp-Ordner wurde verweigert.\n\n"
                "Could not access temp directory.";
            break;
        case 7:
            text = "Zuwenig Speicher.\n\nInsufficient memory.";
            break;
        default:
            return code;
    }
    char buffer[256];
    strCopy(buffer, sizeof(buffer), text);
    platformMessageBox(nullptr, buffer, "Error", kMbOk | kMbIconExclamation);
    return code;
}

namespace {

// The entry the engine announced last in the pass ("" before the first).
char entryInWork[kPathSize];

}  // namespace

// Null clears the remembered name, and showRunErrorMessage then adds no entry line. One leading
// backslash is removed: "\docs\a.txt" is kept as "docs\a.txt".
void noteEntryInWork(const char* backslashName) {
    const char* name = backslashName ? backslashName : "";
    if (name[0] == '\\') ++name;  // names are announced from the archive's root
    strCopy(entryInWork, sizeof entryInWork, name);
}

int showRunErrorMessage() {
    char text[2048];
    const char* runName = pathFileName(sfxConfig.runCommand);
    const char* ownName = pathFileName(ownPath);
    int number;
    switch (runResult) {
        case kErrCancelled:
            number = 42;
            break;
        case kErrOpenFailed:
            number = 36;
            break;
        case kErrNoMemory:
            number = 38;
            break;
        case kErrWriteFailed:
            number = 41;
            break;
        case kErrRunFailed:
            number = 43;
            break;
        case kErrWrongPassword:
            number = 40;
            break;
        case kErrCrc:
            number = 35;
            break;
        case kErrDamaged:
            number = 39;
            break;
        case kErrNotRaised28082:
        case kErrNoArchive:
            number = 37;
            break;
        // Codes without a text of their own share text 44, which shows the raw number and the
        // program's own file name.
        default:
            number = 44;
            break;
    }
    // The order of the arguments must match the placeholders of the language text: 43 takes the
    // started program's name, 44 first the number and then the file name.
    if (number == 43) {
        TextArg args[] = {textArg(runName)};
        formatText(text, sizeof(text), languageText(43), args, 1);
    } else if (number == 44) {
        TextArg args[] = {numberArg(runResult), textArg(ownName)};
        formatText(text, sizeof(text), languageText(44), args, 2);
    } else {
        // These texts get no arguments but still pass through the formatter, so that "%%" becomes
        // "%".
        formatText(text, sizeof(text), languageText(number), nullptr, 0);
    }
    // A file that could not be created, written or checked: say which entry,
    // so a name this system cannot hold is not a riddle.
    if ((number == 35 || number == 36 || number == 41) && entryInWork[0]) {
        // Appended after formatting, so a percent sign in an entry name is not read as a
        // placeholder.
        strAppend(text, sizeof(text), "\n\n");
        strAppend(text, sizeof(text), entryInWork);
    }
    platformMessageBox(nullptr, text, nullptr, kMbOk);
    return exitCodeFor(runResult);
}

// Returns 1 to go on and 0 to stop. An answer other than OK or Yes stops, so No and Cancel need no
// case of their own.
int showPreExtractMessage() {
    char caption[272];
    strCopy(caption, sizeof(caption),
            sfxConfig.messageCaption[0] ? sfxConfig.messageCaption : languageText(45));
    uint32_t style;
    switch (sfxConfig.messageStyle) {
        case 0:
            style = kMbOk | kMbIconInformation;
            break;
        case 1:
            style = kMbYesNo | kMbIconQuestion;
            break;
        case 2:
            style = kMbOkCancel | kMbIconInformation;
            break;
        default:
            style = kMbOk;
            break;
    }
    int answer = platformMessageBox(mainWindow, sfxConfig.messageText, caption, style);
    return answer == kIdOk || answer == kIdYes ? 1 : 0;
}

}  // namespace zbx

// Shows one message box with the style given as the first argument and
// prints the answer, so a script can drive the terminal prompt. A second
// argument "de" labels the buttons with German texts (ANSI, "&" keys).
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

int main(int argc, char** argv) {
    uint32_t style = argc > 1 ? static_cast<uint32_t>(strtoul(argv[1], nullptr, 0)) : 0;
    static const zbx::MessageBoxLabels german = {"Ok", "Abbrechen", "&Ja", "N&ein"};
    if (argc > 2) zbx::platformSetMessageBoxLabels(&german);
    int answer = zbx::platformMessageBox(nullptr, "Weiter?", "Frage", style);
    printf("answer=%d\n", answer);
    return 0;
}

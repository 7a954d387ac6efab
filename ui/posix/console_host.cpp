// The console host of the Linux self-extractor: the main dialog's texts,
// states and questions on the terminal. Ctrl-C is the cancel button.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "files/path_helpers.h"
#include "files/shared_helpers.h"
#include "launch/installation_run.h"
#include "launch/run_host.h"
#include "launch/sfx_state.h"
#include "platform/platform.h"
#include "ui/language_table.h"
#include "ui/main_dialog.h"
#include "ui/messages.h"
#include "ui/posix/terminal.h"

namespace zbx {
namespace {

volatile sig_atomic_t interruptPending = 0;

void onInterrupt(int) {
    interruptPending = 1;
}

void catchInterrupt() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

void writeLine(const char* text) {
    terminalWrite(text);
    terminalWrite("\n");
}

void showAbout() {
    char text[4096];
    if (sfxConfig.aboutText[0])
        strPrint(text, sizeof text, "%s\n\n%s", sfxConfig.aboutText, languageText(47));
    else
        strCopy(text, sizeof text, languageText(47));
    writeLine("");
    writeLine(languageText(50));
    writeLine(text);
    writeLine("");
}

}  // namespace

// Set while the console host runs the dialog; the progress bar is drawn only then.
extern int consoleDialogActive;
int consoleDialogActive = 0;

void runMainDialog() {
    catchInterrupt();
    // The questions of the run speak the installer's language.
    static const MessageBoxLabels boxLabels = {languageText(0), languageText(3), languageText(1),
                                               languageText(2)};
    platformSetMessageBoxLabels(&boxLabels);
    platformSetMessageBoxPrelude(endProgressLine);
    char caption[256];
    char fileName[kPathSize];
    pathCopyFileName(ownPath, fileName, sizeof fileName);
    TextArg args[] = {textArg(fileName)};
    formatText(caption, sizeof caption, languageText(52), args, 1);
    writeLine(caption);
    writeLine(sfxConfig.welcomeText);
    writeLine("");
    consoleDialogActive = 1;

    if (messageFirst && !showPreExtractMessage()) {
        consoleDialogActive = 0;
        return;  // a stop answer closes the dialog; runResult stays 0
    }
    if (verifyAtStart && !cancelRequested) {
        EngineError code = runHost.listAndVerifyPass();
        if (code != 0) {
            runResult = code;
            cancelCommand();
            consoleDialogActive = 0;
            return;
        }
    }
    const char* labels[3] = {languageText(5), languageText(3), languageText(7)};
    for (;;) {
        // No terminal leaves the question unanswered: the same as closing it.
        int choice = cancelRequested ? 2 : terminalChoice(labels, 3);
        if (choice == 3) {
            showAbout();
            continue;
        }
        if (choice == 1) {
            installationRun();
        } else {
            cancelCommand();
        }
        break;
    }
    consoleDialogActive = 0;
    terminalWrite("\n");
}

void pumpMessages() {
    if (interruptPending) {
        interruptPending = 0;
        cancelCommand();
    }
}

void centerWindow(void*, void*) {}

}  // namespace zbx

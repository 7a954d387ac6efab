// The main dialog: welcome text, the configured message, the verify pass,
// the start button that runs the installation, cancel at every stage.
#include <windows.h>

#include <cstring>

#include "files/path_helpers.h"
#include "files/shared_helpers.h"
#include "launch/installation_run.h"
#include "launch/run_host.h"
#include "launch/sfx_state.h"
#include "ui/language_table.h"
#include "ui/main_dialog.h"
#include "ui/messages.h"
#include "ui/win32/dialog_template.h"
#include "ui/win32/win32_ui.h"
#include "ui/window_placement.h"

namespace zbx {
namespace {

constexpr int kIdIcon = 1004;
constexpr int kIdWelcome = 1001;
// 1 and 2 equal IDOK and IDCANCEL, the commands a dialog sends for Enter without a default button
// and for Escape.
constexpr int kIdStart = 1;
constexpr int kIdCancel = 2;
constexpr int kIdAbout = 1010;
// Messages the dialog posts to itself to run the opening steps one after another.
constexpr UINT kShowMessage = WM_APP;
constexpr UINT kRunVerifyPass = WM_APP + 1;
// In bytes. If the template outgrows it, buildTemplate fails and no dialog appears.
constexpr size_t kTemplateSize = 2000;

// Cancel is left out on purpose: it has to work while a pass is running.
void setStartAndAboutEnabled(HWND dialog, BOOL enabled) {
    EnableWindow(GetDlgItem(dialog, kIdStart), enabled);
    EnableWindow(GetDlgItem(dialog, kIdAbout), enabled);
}

void initialise(HWND dialog) {
    // Set before anything else, since the message box, the Escape check and the failure test in
    // runMainDialog all rely on it.
    mainWindow = dialog;
    SetDlgItemTextA(dialog, kIdStart, languageText(5));
    SetDlgItemTextA(dialog, kIdCancel, languageText(3));
    SetDlgItemTextA(dialog, kIdAbout, languageText(7));
    SetDlgItemTextA(dialog, kIdWelcome, sfxConfig.welcomeText);
    ShowWindow(GetDlgItem(dialog, kIdProgressBar), SW_HIDE);
    HICON icon = LoadIconA(static_cast<HINSTANCE>(instanceHandle), MAKEINTRESOURCEA(101));
    SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendDlgItemMessageA(dialog, kIdIcon, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    centerWindow(dialog, nullptr);
    subclassProgressBar(GetDlgItem(dialog, kIdProgressBar));
    // Posted, not called, so that WM_INITDIALOG can return before a box or a long pass begins.
    // With both flags set, just the message is posted here; its handler posts the verify pass
    // after a positive answer.
    if (messageFirst)
        PostMessageA(dialog, kShowMessage, 0, 0);
    else if (verifyAtStart)
        PostMessageA(dialog, kRunVerifyPass, 0, 0);
}

void showAbout(HWND dialog) {
    char text[4096];
    if (sfxConfig.aboutText[0]) {
        strPrint(text, sizeof text, "%s\n\n%s", sfxConfig.aboutText, languageText(47));
    } else {
        strCopy(text, sizeof text, languageText(47));
    }
    MessageBoxA(dialog, text, languageText(50), MB_OK | MB_ICONINFORMATION);
}

// Disabling the focused start button leaves the dialog without focus, and a
// prompt closed meanwhile hands it to Cancel: Enter must start again.
void focusStartButton(HWND dialog) {
    SendMessageA(dialog, DM_SETDEFID, kIdStart, 0);
    // With TRUE the first parameter is the control's handle. Unlike a plain SetFocus, this message
    // also keeps the default button's border right.
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, kIdStart)),
                 TRUE);
}

void runVerifyPassAtOpening(HWND dialog) {
    // A start command taken while this pass pumps messages would begin a
    // second pass on the one engine object: hold it off until we return.
    setStartAndAboutEnabled(dialog, FALSE);
    EngineError code = runHost.listAndVerifyPass();
    setStartAndAboutEnabled(dialog, TRUE);
    // Comes after the buttons are enabled again, because a disabled control cannot take the focus.
    if (code == 0) focusStartButton(dialog);
    if (code != 0) {
        // The result is stored before the cancel command is posted, so it is in place when the
        // dialog closes.
        runResult = code;
        PostMessageA(dialog, WM_COMMAND, kIdCancel, 0);
    }
}

// Opening runs from WM_INITDIALOG through kShowMessage to kRunVerifyPass, as far as the flags ask
// for it; after that the buttons drive the dialog. TRUE marks a message as handled, FALSE leaves
// it to the default handling.
INT_PTR CALLBACK dialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            initialise(dialog);
            return TRUE;
        case kShowMessage:
            if (!showPreExtractMessage())
                PostMessageA(dialog, WM_COMMAND, kIdCancel, 0);
            else if (verifyAtStart)
                PostMessageA(dialog, kRunVerifyPass, 0, 0);
            return TRUE;
        case kRunVerifyPass:
            runVerifyPassAtOpening(dialog);
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case kIdStart:
                    // The installation runs inside this handler, and the dialog closes once it
                    // returns, whatever the outcome; the result is not passed through EndDialog.
                    installationRun();
                    EndDialog(dialog, 1);
                    return TRUE;
                case kIdCancel:
                    // A zero answer means the dialog may not close yet: it is minimised and stays
                    // alive.
                    if (!cancelCommand()) {
                        ShowWindow(dialog, SW_MINIMIZE);
                        return TRUE;
                    }
                    EndDialog(dialog, 2);
                    return TRUE;
                case kIdAbout:
                    showAbout(dialog);
                    return TRUE;
            }
            return FALSE;
    }
    return FALSE;
}

bool buildTemplate(void* block) {
    char caption[256];
    char fileName[kPathSize];
    pathCopyFileName(ownPath, fileName, sizeof fileName);
    TextArg args[] = {textArg(fileName)};
    formatText(caption, sizeof caption, languageText(52), args, 1);
    DialogTemplateWriter t(block, kTemplateSize);
    // The 6 is the number of items and must match the item() calls below.
    t.dialog(WS_VISIBLE | WS_CAPTION | DS_SETFONT | DS_FIXEDSYS, WS_EX_NOPARENTNOTIFY, 6, 210, 10,
             271, 75, caption, 8, "MS Shell Dlg");
    const DWORD child = WS_CHILD | WS_VISIBLE;
    const DWORD button = child | WS_TABSTOP | BS_PUSHBUTTON;
    // The controls start without text or icon; initialise fills them in. Their order here is also
    // the tab order: start, cancel, about.
    t.item(child | SS_ICON, 0, 7, 7, 32, 32, kIdIcon, "STATIC", "");
    t.item(child | SS_LEFT, 0, 35, 7, 173, 50, kIdWelcome, "STATIC", "");
    t.item(button, 0, 215, 7, 50, 14, kIdStart, "BUTTON", "");
    t.item(button, 0, 215, 24, 50, 14, kIdCancel, "BUTTON", "");
    t.item(button, 0, 215, 41, 50, 14, kIdAbout, "BUTTON", "");
    t.item(child | SS_LEFT, 0, 7, 55, 200, 12, kIdProgressBar, "STATIC", "");
    return !t.overflowed();
}

}  // namespace

void runMainDialog() {
    // GMEM_FIXED makes the returned handle the memory's address, so it can be used as the block
    // directly. The template writer expects zeroed memory.
    HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, kTemplateSize);
    if (!block) {
        runResult = 28003;
        return;
    }
    // A dialog that could not be shown has run nothing: that is no success.
    if (!buildTemplate(block) || DialogBoxIndirectParamA(static_cast<HINSTANCE>(instanceHandle),
                                                         static_cast<LPCDLGTEMPLATEA>(block),
                                                         nullptr, dialogProcedure, 0) == -1) {
        // mainWindow is set in WM_INITDIALOG, so null here means the dialog never opened. An error
        // already recorded is kept. The reset to null below must therefore stay after this test.
        if (runResult == 0 && !mainWindow) runResult = 28003;
    }
    GlobalFree(block);
    mainWindow = nullptr;
}

namespace {

// Work inside the dialog's handlers pumps without the dialog's keyboard
// handling; Escape there is still the cancel button (a minimised dialog
// without focus gets its keys as WM_SYSKEYDOWN).
bool isEscapeForMainWindow(const MSG& msg) {
    constexpr LPARAM kAltDown = 1 << 29;  // Alt+Esc switches windows
    bool plainKey =
        msg.message == WM_KEYDOWN || (msg.message == WM_SYSKEYDOWN && !(msg.lParam & kAltDown));
    if (!plainKey || msg.wParam != VK_ESCAPE || !mainWindow) return false;
    HWND main = static_cast<HWND>(mainWindow);
    // Keys for other windows, such as an open prompt, do not count: Escape there belongs to that
    // window.
    return msg.hwnd == main || IsChild(main, msg.hwnd);
}

}  // namespace

// Empties the message queue without waiting and returns, so long work can call it between steps to
// keep the window responsive.
void pumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (isEscapeForMainWindow(msg)) {
            // Sent, not posted, so the cancel command has been handled before the next message is
            // fetched. The key itself goes no further.
            SendMessageA(static_cast<HWND>(mainWindow), WM_COMMAND, IDCANCEL, 0);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Without a reference window the desktop is used, which centres on the screen.
void centerWindow(void* windowHandle, void* referenceHandle) {
    HWND window = static_cast<HWND>(windowHandle);
    HWND reference = referenceHandle ? static_cast<HWND>(referenceHandle) : GetDesktopWindow();
    RECT w, r;
    GetWindowRect(window, &w);
    GetWindowRect(reference, &r);
    // Both rectangles are in screen coordinates; the screen size is passed along for the
    // calculation.
    WindowPosition p = centeredPosition(
        WindowRect{w.left, w.top, w.right, w.bottom}, WindowRect{r.left, r.top, r.right, r.bottom},
        GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    // The zero width and height are ignored because of SWP_NOSIZE; stacking order and activation
    // stay as they are.
    SetWindowPos(window, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace zbx

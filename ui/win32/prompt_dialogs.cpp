// The prompt dialogs 5010 to 5014 from the program's resources.
#include <windows.h>
// shellapi.h needs the types of windows.h first
#include <shellapi.h>

#include <cstring>

#include "common/engine_types.h"
#include "files/shared_helpers.h"
#include "launch/sfx_state.h"
#include "ui/language_table.h"
#include "ui/main_dialog.h"
#include "ui/message_formatter.h"
#include "ui/messages.h"
#include "ui/prompts.h"
#include "ui/win32/win32_ui.h"

namespace zbx {
namespace {

constexpr int kSignatureDialog = 5010;
constexpr int kEntryPasswordDialog = 5011;
constexpr int kArchivePasswordDialog = 5012;
constexpr int kNewMediumDialog = 5013;
constexpr int kOverwriteDialog = 5014;

HINSTANCE instance() {
    return static_cast<HINSTANCE>(instanceHandle);
}
HWND owner() {
    return static_cast<HWND>(mainWindow);
}

// Runs the dialog modally, so a context on the caller's stack stays valid until it closes. The
// result is the value the procedure gives EndDialog, or 0 or -1 when the dialog could not be
// created, which is why callers compare with 1 and do not test for nonzero.
INT_PTR showDialog(int resource, DLGPROC procedure, void* context) {
    return DialogBoxParamA(instance(), MAKEINTRESOURCEA(resource), owner(), procedure,
                           reinterpret_cast<LPARAM>(context));
}

// --- password dialogs -------------------------------------------------------

struct PasswordContext {
    // Number of the language text used as the pattern; it is formatted with one insert, the file
    // name.
    int textNumber;
    const char* fileName;
    // The caller's buffer, which must hold kPathSize bytes. It is written only when the dialog
    // ends with OK.
    char* out;
};

// The context pointer arrives once, in the lParam of WM_INITDIALOG, and is kept in DWLP_USER for
// the later messages. Windows sends some messages before that one, and for those c is still null,
// so it must not be used outside the two cases below.
INT_PTR CALLBACK passwordProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    PasswordContext* c = reinterpret_cast<PasswordContext*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrA(dialog, DWLP_USER, lParam);
            c = reinterpret_cast<PasswordContext*>(lParam);
            SetWindowTextA(dialog, languageText(23));
            SetDlgItemTextA(dialog, 1, languageText(0));
            SetDlgItemTextA(dialog, 2, languageText(3));
            SetDlgItemTextA(dialog, 1141, languageText(26));
            char text[544];
            TextArg args[] = {textArg(c->fileName)};
            formatText(text, sizeof text, languageText(c->textNumber), args, 1);
            SetDlgItemTextA(dialog, 1140, text);
            SetDlgItemTextA(dialog, 1142, "");
            centerWindow(dialog, mainWindow);
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                // The text has to be fetched before EndDialog, while the edit control still
                // exists. At most kPathSize - 1 characters and the terminator are copied.
                GetDlgItemTextA(dialog, 1142, c->out, kPathSize);
                EndDialog(dialog, 1);
                return TRUE;
            }
            // IDCANCEL also arrives for the Escape key. The caller's buffer is left as it was.
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, 2);
                return TRUE;
            }
            break;
    }
    return FALSE;
}

// Returns 1 only for OK. Cancel (2) and a dialog that failed to open (-1 or 0) both become 0, so
// callers cannot tell them apart.
int askPassword(int resource, int textNumber, const char* fileName, char* out) {
    PasswordContext context = {textNumber, fileName, out};
    return showDialog(resource, passwordProcedure, &context) == 1;
}

// --- new medium -------------------------------------------------------------

struct MediumContext {
    const char* message;
    // Both input and output: shown as the suggestion when the dialog opens and replaced by the
    // edited text on OK. It needs kPathSize bytes.
    char* folder;
};

// Keeps its context in DWLP_USER in the same way as passwordProcedure.
INT_PTR CALLBACK mediumProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    MediumContext* c = reinterpret_cast<MediumContext*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrA(dialog, DWLP_USER, lParam);
            c = reinterpret_cast<MediumContext*>(lParam);
            SetWindowTextA(dialog, languageText(27));
            SetDlgItemTextA(dialog, 1, languageText(0));
            SetDlgItemTextA(dialog, 2, languageText(3));
            SetDlgItemTextA(dialog, 1120, c->message);
            SetDlgItemTextA(dialog, 1121, c->folder);
            centerWindow(dialog, mainWindow);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) {
                GetDlgItemTextA(dialog, 1121, c->folder, kPathSize);
                EndDialog(dialog, 1);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, 2);
                return TRUE;
            }
            break;
    }
    return FALSE;
}

// --- overwrite question -----------------------------------------------------

struct OverwriteContext {
    FindRecord existing;
    FindRecord entry;
    // Copies of the language texts 20 and 21, the two patterns sizeAndDateLine chooses from.
    char text20[272];
    char text21[272];
    HICON fileIcon;     // from the shell, ours to destroy
    HICON replaceIcon;  // copy of the shell library's icon, ours to destroy
};

// The platform's message formatter fails instead of cutting a result that is
// longer than the buffer, and reads its argument array by whatever the
// pattern says; the patterns come from the payload. So a pattern is checked
// first (the portable rules take one that is not plain), formatted into a
// buffer of the formatter's own and copied as far as it fits.
void formatInserts(const char* pattern, const char* kinds, const DWORD_PTR* values,
                   const char* const* texts, char* out, size_t size) {
    // kinds has one letter for each insert, so "ssd" means two strings and a number. values and
    // texts carry the same inserts in the same order, once for the platform's formatter and once
    // as ready text for the portable one. out needs room for at least the terminator.
    out[0] = 0;
    int count = static_cast<int>(std::strlen(kinds));
    if (messageInsertsAreSafe(pattern, kinds)) {
        char* formatted = nullptr;
        // With FORMAT_MESSAGE_ALLOCATE_BUFFER the fifth argument is really the address of a
        // pointer, hence the cast, and the buffer must be released with LocalFree.
        // FORMAT_MESSAGE_ARGUMENT_ARRAY makes the last argument a plain array and not a real
        // va_list.
        DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY |
                                     FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                 pattern, 0, 0, reinterpret_cast<LPSTR>(&formatted), 0,
                                 reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(values)));
        if (n && formatted) {
            strCopy(out, size, formatted);
            LocalFree(formatted);
            return;
        }
        if (formatted) LocalFree(formatted);
    }
    // Reached when the pattern was refused or the platform's formatter returned nothing, so the
    // line is still filled.
    formatMessageInserts(pattern, texts, count, out, size);
}

// The size and date line of one record, through the platform's formatter.
void sizeAndDateLine(const OverwriteContext& c, const FindRecord& record, char* out, DWORD size) {
    FILETIME utc, local;
    utc.dwLowDateTime = static_cast<DWORD>(record.writeTime);
    utc.dwHighDateTime = static_cast<DWORD>(record.writeTime >> 32);
    SYSTEMTIME st;
    // The record holds UTC. The conversion to local time has to come first, because the two format
    // calls below print the fields of st as they are.
    FileTimeToLocalFileTime(&utc, &local);
    FileTimeToSystemTime(&local, &st);
    // 99 characters each, plus the terminator.
    char time[100] = "", date[100] = "";
    // If formatting fails the text becomes empty, and the line is still built from the other
    // parts.
    if (!GetTimeFormatA(LOCALE_USER_DEFAULT, TIME_FORCE24HOURFORMAT, &st, nullptr, time,
                        sizeof time))
        time[0] = 0;
    if (!GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &st, nullptr, date, sizeof date))
        date[0] = 0;
    // Joins the two halves into one 64-bit size: sizeHigh 1 and sizeLow 0 give 4294967296.
    // sizeLineFor then returns the number to show and which of the two patterns goes with it.
    SizeLine line = sizeLineFor((uint64_t(record.sizeHigh) << 32) | record.sizeLow);
    const char* pattern = line.textNumber == 20 ? c.text20 : c.text21;
    int32_t shown = line.shown;
    // The order is fixed by the patterns: insert 1 is the date, 2 the time and 3 the number. texts
    // below must follow the same order.
    DWORD_PTR values[3] = {reinterpret_cast<DWORD_PTR>(date), reinterpret_cast<DWORD_PTR>(time),
                           static_cast<DWORD_PTR>(shown)};
    // Enough for the longest 32-bit value, "-2147483648", which takes 11 characters and the
    // terminator.
    char number[16];
    strPrint(number, sizeof number, "%ld", static_cast<long>(shown));
    const char* texts[3] = {date, time, number};
    formatInserts(pattern, "ssd", values, texts, out, size);
}

// The id of the pressed button is itself the dialog's result: 1, 2, 7 or 1108. promptOverwrite
// passes it on, so changing an id changes the answer its callers see.
INT_PTR CALLBACK overwriteProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    OverwriteContext* c = reinterpret_cast<OverwriteContext*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: {
            SetWindowLongPtrA(dialog, DWLP_USER, lParam);
            c = reinterpret_cast<OverwriteContext*>(lParam);
            SetWindowTextA(dialog, languageText(16));
            SetDlgItemTextA(dialog, 1, languageText(0));
            SetDlgItemTextA(dialog, 7, languageText(2));
            SetDlgItemTextA(dialog, 2, languageText(3));
            SetDlgItemTextA(dialog, 1108, languageText(22));
            // Must be filled before the sizeAndDateLine calls further down, which read the
            // patterns from the context.
            strCopy(c->text20, sizeof c->text20, languageText(20));
            strCopy(c->text21, sizeof c->text21, languageText(21));
            SHFILEINFOA info;
            std::memset(&info, 0, sizeof info);
            // SHGFI_USEFILEATTRIBUTES makes the shell choose the icon from the name alone, so the
            // file is not opened. One icon serves both picture controls, the existing file and the
            // new entry.
            if (SHGetFileInfoA(c->existing.name, 0, &info, sizeof info,
                               SHGFI_ICON | SHGFI_USEFILEATTRIBUTES) &&
                info.hIcon) {
                // Remembered so that promptOverwrite can destroy it once the dialog, which still
                // draws it, is gone.
                c->fileIcon = info.hIcon;
                SendDlgItemMessageA(dialog, 1102, STM_SETIMAGE, IMAGE_ICON,
                                    reinterpret_cast<LPARAM>(info.hIcon));
                SendDlgItemMessageA(dialog, 1104, STM_SETIMAGE, IMAGE_ICON,
                                    reinterpret_cast<LPARAM>(info.hIcon));
            }
            SetDlgItemTextA(dialog, 1106, languageText(18));
            SetDlgItemTextA(dialog, 1107, languageText(19));
            char line[260];
            DWORD_PTR nameValue[1] = {reinterpret_cast<DWORD_PTR>(c->existing.name)};
            const char* nameText[1] = {c->existing.name};
            formatInserts(languageText(17), "s", nameValue, nameText, line, sizeof line);
            SetDlgItemTextA(dialog, 1101, line);
            sizeAndDateLine(*c, c->existing, line, sizeof line);
            SetDlgItemTextA(dialog, 1103, line);
            sizeAndDateLine(*c, c->entry, line, sizeof line);
            SetDlgItemTextA(dialog, 1105, line);
            // The shell's own picture of a replace question, loaded from the
            // system folder by its full path.
            char shell32[MAX_PATH];
            // The buffer is announced 16 characters shorter than it is, which leaves room for the
            // 12 characters of "\SHELL32.DLL". GetSystemDirectoryA returns 0 on failure and the
            // needed size when the buffer is too small, so both ends are tested.
            UINT n = GetSystemDirectoryA(shell32, MAX_PATH - 16);
            if (n > 0 && n < MAX_PATH - 16) {
                strAppend(shell32, sizeof shell32, "\\SHELL32.DLL");
                HMODULE library = LoadLibraryExA(shell32, nullptr, 0);
                if (library) {
                    HICON icon = LoadIconA(library, MAKEINTRESOURCEA(146));
                    // The copy outlives the library.
                    if (icon) c->replaceIcon = CopyIcon(icon);
                    if (c->replaceIcon)
                        SendDlgItemMessageA(dialog, 1109, STM_SETICON,
                                            reinterpret_cast<WPARAM>(c->replaceIcon), 0);
                    // LoadIconA returns an icon that belongs to the library, so only the copy may
                    // be used after this call.
                    FreeLibrary(library);
                }
            }
            centerWindow(dialog, mainWindow);
            return TRUE;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case 1:
                case 2:
                case 7:
                case 1108:
                    EndDialog(dialog, LOWORD(wParam));
                    return TRUE;
            }
            break;
    }
    return FALSE;
}

// --- signature --------------------------------------------------------------

INT_PTR CALLBACK signatureProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // No context is stored: lParam is the text itself and is needed only while the dialog is being
    // set up.
    switch (message) {
        case WM_INITDIALOG:
            SetWindowTextA(dialog, languageText(53));
            SetDlgItemTextA(dialog, 1, languageText(0));
            SetDlgItemTextA(dialog, 1130, reinterpret_cast<const char*>(lParam));
            centerWindow(dialog, mainWindow);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 2);
                return TRUE;
            }
            break;
    }
    return FALSE;
}

}  // namespace

int promptEntryPassword(const char* fileName, char* out) {
    return askPassword(kEntryPasswordDialog, 24, fileName, out);
}

int promptArchivePassword(const char* fileName, char* out) {
    return askPassword(kArchivePasswordDialog, 25, fileName, out);
}

// Returns 1 when the user confirmed, with the possibly edited folder in the caller's buffer, and 0
// on cancel or failure.
int promptNewMedium(const char* message, char* folder) {
    MediumContext context = {message, folder};
    return showDialog(kNewMediumDialog, mediumProcedure, &context) == 1;
}

int promptOverwrite(const FindRecord* existing, const FindRecord* entry) {
    OverwriteContext context;
    // The zeroes matter for the two icon handles: they stay null if the dialog never opens or an
    // icon is not found, and the cleanup below tests them.
    std::memset(&context, 0, sizeof context);
    context.existing = *existing;
    context.entry = *entry;
    INT_PTR answer = showDialog(kOverwriteDialog, overwriteProcedure, &context);
    // The static controls do not own their pictures.
    if (context.fileIcon) DestroyIcon(context.fileIcon);
    if (context.replaceIcon) DestroyIcon(context.replaceIcon);
    // A dialog that could not be shown (0 or -1) counts as a cancel, so nothing is overwritten
    // without an answer.
    return answer <= 0 ? kOverwriteCancel : static_cast<int>(answer);
}

// The percent travels in the wParam of WM_SETTEXT, which an ordinary control ignores, so this
// works only with the procedure set by subclassProgressBar. The message is sent and not posted:
// the text is used before the call returns. A null text shows the percent alone.
void showProgress(uint32_t percent, const char* text) {
    if (!mainWindow) return;
    SendDlgItemMessageA(owner(), kIdProgressBar, WM_SETTEXT, percent,
                        reinterpret_cast<LPARAM>(text));
}

// Gives 1 for OK, 2 for cancel, and 0 or -1 if the dialog could not be created.
int showSignatureText(const char* text) {
    return static_cast<int>(DialogBoxParamA(instance(), MAKEINTRESOURCEA(kSignatureDialog), owner(),
                                            signatureProcedure, reinterpret_cast<LPARAM>(text)));
}

// Both buffers must hold kPathSize bytes. A part that cannot be formatted comes back as an empty
// string.
void formatSigningTimeForUser(uint64_t fileTimeUtc, char* date, char* time) {
    FILETIME utc, local;
    utc.dwLowDateTime = static_cast<DWORD>(fileTimeUtc);
    utc.dwHighDateTime = static_cast<DWORD>(fileTimeUtc >> 32);
    SYSTEMTIME st;
    FileTimeToLocalFileTime(&utc, &local);
    FileTimeToSystemTime(&local, &st);
    if (!GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &st, nullptr, date, kPathSize))
        date[0] = 0;
    // Flags of 0 give the user's own time format, unlike the forced 24-hour clock in
    // sizeAndDateLine.
    if (!GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &st, nullptr, time, kPathSize)) time[0] = 0;
}

}  // namespace zbx

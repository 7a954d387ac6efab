// The progress bar: a static control whose procedure is replaced. It draws a
// sunken edge, the fill up to the percentage and a centred two-tone text,
// composed off screen so it never flickers.
#include <windows.h>

#include <cstdint>

#include "files/shared_helpers.h"
#include "ui/win32/win32_ui.h"

namespace zbx {
namespace {

WNDPROC previousProcedure;
LONG percent;
char displayText[272];

void paint(HWND control) {
    PAINTSTRUCT ps;
    HDC screen = BeginPaint(control, &ps);
    RECT client;
    GetClientRect(control, &client);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);

    HBRUSH barBrush = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
    HBRUSH backgroundBrush = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHTTEXT));
    SelectObject(memory, GetStockObject(ANSI_VAR_FONT));
    SetBkMode(memory, TRANSPARENT);

    RECT r = client;
    DrawEdge(memory, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    FillRect(memory, &r, backgroundBrush);
    // 64-bit product: any process may send the control a percent.
    LONG split = static_cast<LONG>(static_cast<int64_t>(percent) * r.right / 100);
    // Outside the inner edges the done part would be an inverted rectangle or
    // cover the edge, which GDI fills anyway: the fill stays inside the edge.
    if (split < r.left) split = r.left;
    if (split > r.right) split = r.right;
    RECT done = {r.left, r.top, split, r.bottom};
    RECT rest = {split, r.top, r.right, r.bottom};
    FillRect(memory, &done, barBrush);

    HRGN doneRegion = CreateRectRgnIndirect(&done);
    HRGN restRegion = CreateRectRgnIndirect(&rest);
    const UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    SelectClipRgn(memory, doneRegion);
    SetTextColor(memory, GetSysColor(COLOR_HIGHLIGHTTEXT));
    RECT textRect = client;
    DrawTextA(memory, displayText, -1, &textRect, format);
    SelectClipRgn(memory, restRegion);
    SetTextColor(memory, GetSysColor(COLOR_HIGHLIGHT));
    textRect = client;
    DrawTextA(memory, displayText, -1, &textRect, format);
    SelectClipRgn(memory, nullptr);

    BitBlt(screen, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    SelectObject(memory, oldBitmap);
    DeleteDC(memory);
    EndPaint(control, &ps);
    DeleteObject(bitmap);
    DeleteObject(barBrush);
    DeleteObject(backgroundBrush);
    DeleteObject(doneRegion);
    DeleteObject(restRegion);
}

LRESULT CALLBACK barProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SETTEXT: {
            percent = static_cast<LONG>(wParam);
            const char* text = reinterpret_cast<const char*>(lParam);
            if (text)
                strPrint(displayText, sizeof displayText, "%s (%ld %%)", text, percent);
            else
                strPrint(displayText, sizeof displayText, "%ld %%", percent);
            InvalidateRect(control, nullptr, FALSE);
            UpdateWindow(control);
            return 1;
        }
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            paint(control);
            return 1;
    }
    return CallWindowProcA(previousProcedure, control, message, wParam, lParam);
}

}  // namespace

void subclassProgressBar(HWND control) {
    previousProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&barProcedure)));
}

}  // namespace zbx

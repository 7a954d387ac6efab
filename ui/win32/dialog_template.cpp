/*
 * Lays out the bytes of a dialog template one after another in the caller's block, in the order
 * Windows reads them. dialog() must come first, followed by as many item() calls as its items
 * argument announces. Writes are checked against the end of the block; one that does not fit is
 * skipped and sets a flag that stays set, so asking overflowed() once after the last item is
 * enough.
 */
#include "ui/win32/dialog_template.h"

namespace zbx {

// Windows expects each item to start on a DWORD boundary. The offset is counted from base_, hence
// the aligned block.
void DialogTemplateWriter::align4() {
    while ((p_ - base_) % 4) putWord(0);
}

void DialogTemplateWriter::putWord(WORD w) {
    if (end_ - p_ < 2) {
        overflow_ = true;
        return;
    }
    p_[0] = static_cast<BYTE>(w);
    p_[1] = static_cast<BYTE>(w >> 8);
    p_ += 2;
}

void DialogTemplateWriter::putDword(DWORD d) {
    putWord(LOWORD(d));
    putWord(HIWORD(d));
}

// Strings of a template are UTF-16, converted from the ANSI code page.
void DialogTemplateWriter::putString(const char* ansi) {
    // Room is counted in UTF-16 units. The length -1 converts the terminator too, so an empty
    // string takes one word.
    int room = static_cast<int>((end_ - p_) / 2);
    int written = room > 0 ? MultiByteToWideChar(CP_ACP, 0, ansi, -1,
                                                 reinterpret_cast<LPWSTR>(p_), room)
                           : 0;
    if (written <= 0) {
        overflow_ = true;
        return;
    }
    p_ += written * 2;
}

void DialogTemplateWriter::dialog(DWORD style, DWORD exStyle, WORD items, short x, short y,
                                  short cx, short cy, const char* caption, WORD pointSize,
                                  const char* font) {
    putDword(style);
    putDword(exStyle);
    putWord(items);
    putWord(static_cast<WORD>(x));
    putWord(static_cast<WORD>(y));
    putWord(static_cast<WORD>(cx));
    putWord(static_cast<WORD>(cy));
    putWord(0);  // no menu
    putWord(0);  // default class
    putString(caption);
    putWord(pointSize);
    putString(font);
}

void DialogTemplateWriter::item(DWORD style, DWORD exStyle, short x, short y, short cx, short cy,
                                WORD id, const char* windowClass, const char* text) {
    align4();
    putDword(style);
    putDword(exStyle);
    putWord(static_cast<WORD>(x));
    putWord(static_cast<WORD>(y));
    putWord(static_cast<WORD>(cx));
    putWord(static_cast<WORD>(cy));
    putWord(id);
    putString(windowClass);
    putString(text);
    putWord(0);  // no creation data
}

}  // namespace zbx

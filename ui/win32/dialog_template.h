// Builds an in-memory dialog template (DLGTEMPLATE with DLGITEMTEMPLATE items).
#pragma once

#include <windows.h>

namespace zbx {

class DialogTemplateWriter {
public:
    // block: zero-filled memory of `size` bytes, DWORD aligned.
    DialogTemplateWriter(void* block, size_t size)
        : base_(static_cast<BYTE*>(block)), p_(base_), end_(base_ + size) {}

    void dialog(DWORD style, DWORD exStyle, WORD items, short x, short y, short cx, short cy,
                const char* caption, WORD pointSize, const char* font);
    void item(DWORD style, DWORD exStyle, short x, short y, short cx, short cy, WORD id,
              const char* windowClass, const char* text);
    bool overflowed() const { return overflow_; }

private:
    void align4();
    void putWord(WORD w);
    void putDword(DWORD d);
    void putString(const char* ansi);

    BYTE* base_;
    BYTE* p_;
    BYTE* end_;
    bool overflow_ = false;
};

}  // namespace zbx

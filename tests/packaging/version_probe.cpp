// Prints what Windows reads of a program's version resource and program
// icon (through GetFileVersionInfo, VerQueryValue and ExtractIconEx), for
// installer_identity.sh under Wine.
#include <windows.h>
#include <cstdio>
int main(int argc, char** argv) {
    DWORD h = 0, n = GetFileVersionInfoSizeA(argv[1], &h);
    // A size of 0 means that there is no version resource to read, and the probe ends before it
    // looks at the icon.
    if (!n) {
        std::printf("no version info\n");
        return 1;
    }
    char* data = new char[n];
    if (!GetFileVersionInfoA(argv[1], 0, n, data)) return 1;
    VS_FIXEDFILEINFO* f;
    UINT len;
    // f and len describe a place inside data, not a copy. Each 32-bit half holds two numbers, the
    // first in the high word: 0x00010002 prints as 1.2.
    if (VerQueryValueA(data, "\\", (void**)&f, &len))
        std::printf("fixed %lu.%lu.%lu.%lu\n", f->dwFileVersionMS >> 16,
                    f->dwFileVersionMS & 0xFFFF, f->dwFileVersionLS >> 16,
                    f->dwFileVersionLS & 0xFFFF);
    const char* keys[] = {"ProductName", "CompanyName", "FileDescription", "FileVersion",
                          "ProductVersion"};
    for (const char* k : keys) {
        char path[128];
        char* v;
        // The path names one block of language and code page. Strings stored under another block
        // are not found and their lines are left out.
        std::snprintf(path, sizeof path, "\\StringFileInfo\\040904E4\\%s", k);
        if (VerQueryValueA(data, path, (void**)&v, &len)) std::printf("%s=[%s]\n", k, v);
    }
    HICON large = nullptr;
    UINT icons = ExtractIconExA(argv[1], 0, &large, nullptr, 1);
    ICONINFO ii;
    BITMAP bm;
    // Each step needs the one before it: an icon, its bitmaps, then the size of the colour bitmap.
    if (icons && large && GetIconInfo(large, &ii) && GetObjectA(ii.hbmColor, sizeof bm, &bm)) {
        HDC dc = CreateCompatibleDC(nullptr);
        // GetPixel reads from a device context, so the bitmap has to be selected into one first.
        SelectObject(dc, ii.hbmColor);
        COLORREF c = GetPixel(dc, 5, 5);
        std::printf("icon %ldx%ld pixel %02x%02x%02x\n", bm.bmWidth, bm.bmHeight, GetRValue(c),
                    GetGValue(c), GetBValue(c));
    }
    return 0;
}

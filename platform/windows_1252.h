// Windows-1252, the archives' and the installer texts' code page, as Unicode.
#pragma once

#include <cstdint>

namespace zbx {

// Code points of the bytes 0x80 to 0xFF. The five bytes the code page leaves
// undefined hold the C1 control of the same value, as Windows' own
// conversion gives them.
extern const uint16_t kWindows1252High[128];

// 1 for the bytes that stand for no character of their own.
inline bool windows1252Undefined(unsigned byte) {
    return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

}  // namespace zbx

// The public operation and the type 1 checks on arbitrary keys and pieces.
// Input: a 258-byte key, a 2-byte maximum, then the pieces.
#include <cstring>

#include "crypto/rsa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 260 || size > 260 + 4096) return 0;
    const uint8_t* key = data;
    uint32_t maximum = uint32_t(data[258]) | uint32_t(data[259]) << 8;
    const uint8_t* input = data + 260;
    uint32_t length = uint32_t(size - 260);
    static uint8_t out[4096 + 128];
    uint32_t produced = 0;
    uint32_t status = zbx::rsaDecryptInPieces(input, length, maximum, key, out, &produced);
    if (status == 0) {
        // Each 128-byte piece gives at most 117 bytes.
        if (produced > (length + 127) / 128 * 117) __builtin_trap();
    } else if (produced != 0) {
        __builtin_trap();
    }
    return 0;
}

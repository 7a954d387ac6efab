// Reading an entry's packed bytes across volumes.
#include "engine/archive_input.h"

#include <cstring>

namespace zbx {

int32_t ArchiveInput::read(uint8_t* buffer, uint32_t n) {
    uint32_t total = 0;
    while (n > 0) {
        if (state_.packedLeft == 0) {
            // The part is used up: go on in the next volume when the entry
            // continues there, even when the part ended on a buffer boundary.
            if (!continues_) break;
            if (!parts_.openNextPart(&continues_)) return -1;
            continue;
        }
        uint32_t c = n;
        if (uint64_t(c) > state_.packedLeft) c = uint32_t(state_.packedLeft);
        int32_t got = fileRead(parts_.partFile(), buffer + total, c);
        if (got <= 0) {
            // The file ends inside the part's data: nothing more will come,
            // not from the next volume either (its part would not join on).
            // The decoders' end-of-input checks see it; the entry is damaged.
            state_.packedLeft = 0;
            continues_ = 0;
            cutShort_ = 1;
            break;
        }
        state_.packedLeft -= uint32_t(got);
        n -= uint32_t(got);
        total += uint32_t(got);
        if (state_.packedLeft != 0 && uint32_t(got) < c) break;
    }
    if (parts_.partCipher() != 0 && total > 0) decrypt(buffer, total);
    return int32_t(total);
}

int ArchiveInput::setKey(uint32_t kind, const char* password) {
    return aesKeySetup(&cipher_, password, uint32_t(std::strlen(password)), int(kind));
}

void ArchiveInput::decrypt(uint8_t* buffer, uint32_t n) {
    uint32_t kind = parts_.partCipher();
    if (kind != 1 && kind != 2) {
        parts_.failPart(kErrVersion);
        return;
    }
    // Whole blocks only: the packed size of an encrypted entry is a multiple
    // of 16, and the callers' buffers are too. A stray tail is left alone
    // rather than decrypted past the caller's buffer.
    aesDecrypt(buffer, n & ~15u, &cipher_);
}

}  // namespace zbx

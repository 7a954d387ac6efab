// The PE header reader of the code-signing digest form on arbitrary file
// starts; the pieces it gives for a buffer must lie inside the buffer, in
// order, and leave out exactly the two fields. Input: 8 bytes of buffer
// position (little-endian, low 20 bits used), then the file start.
#include <cstdint>
#include <cstring>

#include "crypto/pe_signed_range.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    uint64_t position = 0;
    std::memcpy(&position, data, 8);
    position &= 0xFFFFF;
    data += 8;
    size -= 8;
    uint32_t headSize = size > zbx::kPeHeadWindow ? zbx::kPeHeadWindow : uint32_t(size);
    zbx::PeSignedRange range;
    if (!zbx::readPeSignedRange(data, headSize, &range)) return 0;
    if (range.checksumOffset + 4 > headSize || range.certEntryOffset + 8 > headSize ||
        range.checksumOffset + 4 > range.certEntryOffset)
        __builtin_trap();
    const uint32_t span = uint32_t(size);
    zbx::DigestPiece pieces[3];
    uint32_t count = zbx::digestPieces(&range, position, span, pieces);
    if (count > 3) __builtin_trap();
    uint64_t taken = 0, end = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (pieces[i].start < end || uint64_t(pieces[i].start) + pieces[i].size > span)
            __builtin_trap();
        end = pieces[i].start + pieces[i].size;
        taken += pieces[i].size;
    }
    auto overlap = [&](uint64_t from, uint64_t length) {
        uint64_t a = from > position ? from : position;
        uint64_t b = from + length < position + span ? from + length : position + span;
        return b > a ? b - a : 0;
    };
    if (taken + overlap(range.checksumOffset, 4) + overlap(range.certEntryOffset, 8) != span)
        __builtin_trap();
    (void)zbx::certificateTableFits(range, position, position + span);
    return 0;
}

/*
 * Locates the checksum and certificate-table entry in a PE header and cuts file buffers into the
 * pieces around them. readPeSignedRange supplies the file offsets, digestPieces applies them to
 * one buffer at a time, and certificateTableFits checks the recorded table against the file's end.
 * The range is filled only on success, so it must not be used after a 0.
 */
#include "crypto/pe_signed_range.h"

namespace zbx {

namespace {

inline uint32_t le16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
inline uint32_t le32(const uint8_t* p) {
    return le16(p) | le16(p + 2) << 16;
}

constexpr uint32_t kCertificateDirectory = 4;

}  // namespace

int readPeSignedRange(const uint8_t* head, uint32_t headSize, PeSignedRange* range) {
    if (headSize < 0x40 || head[0] != 'M' || head[1] != 'Z') return 0;
    uint32_t pe = le32(head + 0x3C);
    // Comparing first keeps the subtraction from wrapping. The 24 bytes are the signature and COFF
    // header, the 2 the optional header's magic.
    if (pe > headSize || headSize - pe < 24 + 2) return 0;
    if (head[pe] != 'P' || head[pe + 1] != 'E' || head[pe + 2] || head[pe + 3]) return 0;
    uint32_t optionalSize = le16(head + pe + 20);
    uint32_t optional = pe + 24;
    uint32_t magic = le16(head + optional);
    uint32_t countAt, directories;
    if (magic == 0x10B) {
        countAt = 92;
        directories = 96;
    } else if (magic == 0x20B) {
        countAt = 108;
        directories = 112;
    } else {
        return 0;
    }
    // Entries take 8 bytes, so this is 96 + 32 = 128 for PE32 and 112 + 32 = 144 for PE32+.
    uint32_t entry = directories + kCertificateDirectory * 8;
    // The entry must lie inside both the declared optional header and the bytes at hand.
    if (optionalSize < entry + 8 || headSize - optional < entry + 8) return 0;
    if (le32(head + optional + countAt) <= kCertificateDirectory) return 0;
    range->checksumOffset = optional + 64;
    range->certEntryOffset = optional + entry;
    range->certTableOffset = le32(head + optional + entry);
    range->certTableSize = le32(head + optional + entry + 4);
    return 1;
}

uint32_t digestPieces(const PeSignedRange* range, uint64_t position, uint32_t size,
                      DigestPiece pieces[3]) {
    if (!range) {
        pieces[0] = {0, size};
        return 1;
    }
    // The two skipped fields, in file order (the checksum comes first).
    const uint64_t skipStart[2] = {range->checksumOffset, range->certEntryOffset};
    const uint64_t skipEnd[2] = {range->checksumOffset + 4, range->certEntryOffset + 8};
    uint32_t count = 0;
    uint64_t at = position, end = position + size;
    // With the fields at 216 and 280, a buffer of 1000 bytes at position 0 gives {0, 216}, {220,
    // 60} and {288, 712}.
    for (int i = 0; i < 2 && at < end; ++i) {
        if (skipEnd[i] <= at || skipStart[i] >= end) continue;
        if (skipStart[i] > at)
            pieces[count++] = {uint32_t(at - position), uint32_t(skipStart[i] - at)};
        // A field may straddle two buffers: the part here is skipped, clamped to the end, and the
        // next call skips the rest. A buffer wholly inside a field gives 0 pieces.
        at = skipEnd[i] < end ? skipEnd[i] : end;
    }
    if (at < end) pieces[count++] = {uint32_t(at - position), uint32_t(end - at)};
    return count;
}

int certificateTableFits(const PeSignedRange& range, uint64_t archiveEnd, uint64_t fileSize) {
    if (range.certTableOffset == 0 && range.certTableSize == 0) return fileSize == archiveEnd;
    uint64_t table = range.certTableOffset;
    // The first test keeps the subtraction from wrapping. For an archive ending at 1003, a table
    // at 1008 passes and one at 1011 does not.
    if (table < archiveEnd || table - archiveEnd >= 8 || range.certTableSize < 8) return 0;
    return table + range.certTableSize == fileSize;
}

}  // namespace zbx

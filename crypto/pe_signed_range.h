// The digest form that leaves room for Windows code signing (Authenticode):
// the PE checksum and the certificate-table entry of the data directory are
// left out of the archive digest, because code signing rewrites them, and
// the certificate table itself may follow the archive at the file's end.
#pragma once

#include <cstdint>

namespace zbx {

// Bit of the signature block's hash algorithm field that selects this form.
constexpr uint32_t kDigestFormPe = 0x0100;
// The PE headers must lie within this many bytes of the file's start.
constexpr uint32_t kPeHeadWindow = 4096;

struct PeSignedRange {
    uint64_t checksumOffset;   // 4 bytes left out
    uint64_t certEntryOffset;  // 8 bytes left out: table offset and size
    uint32_t certTableOffset;  // as the header says now (0 = no table)
    uint32_t certTableSize;
};

// 1 with the fields' positions when `head` (the file's first bytes) starts
// a PE image (PE32 or PE32+); 0 otherwise.
int readPeSignedRange(const uint8_t* head, uint32_t headSize, PeSignedRange* range);

struct DigestPiece {
    uint32_t start;  // within the buffer
    uint32_t size;
};

// The parts of the buffer at file position `position` that the digest
// takes (all of it without a range): up to three pieces, their count.
uint32_t digestPieces(const PeSignedRange* range, uint64_t position, uint32_t size,
                      DigestPiece pieces[3]);

// Code signing appends its table after the archive, padded to 8 bytes:
// 1 when the header names a table that starts fewer than 8 bytes after
// archiveEnd and ends at the file's end, or names none and nothing follows
// the archive. The caller checks that the padding bytes are zero.
int certificateTableFits(const PeSignedRange& range, uint64_t archiveEnd, uint64_t fileSize);

}  // namespace zbx

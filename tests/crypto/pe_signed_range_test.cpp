// The code-signing digest form: where the PE fields lie, which bytes of a
// buffer the digest takes, and what may follow the archive.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypto/pe_signed_range.h"

namespace {

using zbx::DigestPiece;
using zbx::PeSignedRange;

// Builds small PE heads byte by byte and hands them to the reader that locates the checksum and
// the certificate directory entry, then tests the two functions that work from its result. peHead
// gives a valid image; the tests either compare the offsets read from it or damage one field and
// expect a refusal. The digest and certificate table tests bypass the reader and fill a
// PeSignedRange by hand, which lets them use round offsets.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// A minimal image head: PE header at 0x80, optional header of the given
// magic with 16 data directories, the certificate entry filled.
std::vector<uint8_t> peHead(uint32_t magic, uint32_t tableOffset = 0, uint32_t tableSize = 0) {
    std::vector<uint8_t> b(1024, 0);
    b[0] = 'M';
    b[1] = 'Z';
    put32(b, 0x3C, 0x80);
    std::memcpy(b.data() + 0x80, "PE\0\0", 4);
    const bool wide = magic == 0x20B;
    // Sixteen directories of 8 bytes follow 112 or 96 fixed bytes: 112 + 128 = 240 and 96 + 128 =
    // 224.
    put16(b, 0x80 + 20, wide ? 240 : 224);  // SizeOfOptionalHeader
    const size_t optional = 0x80 + 24;
    put16(b, optional, magic);
    put32(b, optional + (wide ? 108 : 92), 16);
    // The certificate entry has index 4, so it lies 4 * 8 = 32 bytes into the directories. For
    // magic 0x10B that is 0x98 + 96 + 32 = 0x98 + 128.
    const size_t entry = optional + (wide ? 112 : 96) + 32;
    put32(b, entry, tableOffset);
    put32(b, entry + 4, tableSize);
    return b;
}

TEST(PeSignedRange, FindsTheChecksumAndCertificateEntry) {
    struct Case {
        uint32_t magic;
        uint64_t checksum, entry;
    } cases[] = {{0x10B, 0x98 + 64, 0x98 + 128}, {0x20B, 0x98 + 64, 0x98 + 144}};
    for (const Case& c : cases) {
        // Offset 5000 is outside the 1024-byte head. The reader has to report it all the same.
        std::vector<uint8_t> head = peHead(c.magic, 5000, 1200);
        PeSignedRange range;
        ASSERT_EQ(zbx::readPeSignedRange(head.data(), uint32_t(head.size()), &range), 1) << c.magic;
        EXPECT_EQ(range.checksumOffset, c.checksum);
        EXPECT_EQ(range.certEntryOffset, c.entry);
        EXPECT_EQ(range.certTableOffset, 5000u);
        EXPECT_EQ(range.certTableSize, 1200u);
    }
}

TEST(PeSignedRange, RefusesWhatIsNoPeImage) {
    struct Case {
        const char* name;
        void (*damage)(std::vector<uint8_t>&);
    } cases[] = {
        {"no MZ", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
        {"PE header past the head", [](std::vector<uint8_t>& b) { put32(b, 0x3C, 0xFFFFFFF0u); }},
        {"no PE signature", [](std::vector<uint8_t>& b) { b[0x82] = 'X'; }},
        {"unknown magic", [](std::vector<uint8_t>& b) { put16(b, 0x98, 0x107); }},
        {"four directories", [](std::vector<uint8_t>& b) { put32(b, 0x98 + 92, 4); }},
        {"optional header too short", [](std::vector<uint8_t>& b) { put16(b, 0x80 + 20, 128); }},
    };
    // Each case damages a fresh head in one place, so a refusal comes from that field. Four
    // directories stop just before index 4, and an optional header of 128 bytes ends exactly where
    // the entry would begin (96 + 32).
    for (const Case& c : cases) {
        std::vector<uint8_t> head = peHead(0x10B);
        c.damage(head);
        PeSignedRange range;
        EXPECT_EQ(zbx::readPeSignedRange(head.data(), uint32_t(head.size()), &range), 0) << c.name;
    }
    std::vector<uint8_t> head = peHead(0x10B);
    PeSignedRange range;
    // The entry covers 0x98 + 128 to 0x98 + 135, so this size ends two bytes into it.
    EXPECT_EQ(zbx::readPeSignedRange(head.data(), 0x98 + 130, &range), 0) << "cut-off head";
}

TEST(PeSignedRange, TheDigestLeavesOutExactlyTheTwoFields) {
    PeSignedRange range{100, 200, 0, 0};  // checksum 100..103, entry 200..207
    struct Case {
        uint64_t position;
        uint32_t size;
        std::vector<std::pair<uint32_t, uint32_t>> pieces;
    } cases[] = {
        {0, 50, {{0, 50}}},   {0, 300, {{0, 100}, {104, 96}, {208, 92}}},
        {102, 10, {{2, 8}}},  {100, 4, {}},
        {150, 54, {{0, 50}}}, {204, 10, {{4, 6}}},
        {208, 5, {{0, 5}}},   {96, 112, {{0, 4}, {8, 96}}},
    };
    // Piece starts count from the buffer, not from the file. Position 102 with size 10 covers file
    // bytes 102 to 111; 102 and 103 belong to the checksum, which leaves start 2, size 8. Two
    // holes can split a buffer into three pieces at most, hence the array size.
    for (const Case& c : cases) {
        DigestPiece pieces[3];
        uint32_t count = zbx::digestPieces(&range, c.position, c.size, pieces);
        ASSERT_EQ(count, c.pieces.size()) << c.position << "+" << c.size;
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(pieces[i].start, c.pieces[i].first) << c.position << " piece " << i;
            EXPECT_EQ(pieces[i].size, c.pieces[i].second) << c.position << " piece " << i;
        }
    }
    DigestPiece pieces[3];
    // Without a range nothing is left out, and the whole buffer is one piece.
    ASSERT_EQ(zbx::digestPieces(nullptr, 100, 300, pieces), 1u);
    EXPECT_EQ(pieces[0].size, 300u);
}

TEST(PeSignedRange, OnlyTheNamedCertificateTableMayFollowTheArchive) {
    struct Case {
        uint32_t table, size;
        uint64_t archiveEnd, fileSize;
        int fits;
    } cases[] = {
        {0, 0, 1000, 1000, 1},       // not code-signed, nothing after the archive
        {0, 0, 1000, 1001, 0},       // a byte appended without a table
        {1000, 500, 1000, 1500, 1},  // table right after the archive
        {1007, 500, 1000, 1507, 1},  // after 7 bytes of padding
        {1008, 500, 1000, 1508, 0},  // 8 bytes: more than padding
        {999, 501, 1000, 1500, 0},   // table over the archive's end
        {1000, 500, 1000, 1501, 0},  // a byte after the table
        {1000, 4, 1000, 1004, 0},    // too small to be a table
    };
    // A table fits when it starts 0 to 7 bytes after the archive and ends exactly at the file
    // size: 1007 + 500 = 1507 passes, while 1000 + 500 leaves a byte over in a file of 1501.
    for (const Case& c : cases) {
        PeSignedRange range{64, 128, c.table, c.size};
        EXPECT_EQ(zbx::certificateTableFits(range, c.archiveEnd, c.fileSize), c.fits)
            << c.table << " " << c.size << " " << c.fileSize;
    }
}

}  // namespace

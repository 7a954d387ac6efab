// Reading the archive's blocks: the archive start, block headers, file and
// folder headers with their sub-blocks and comments.
#include <cstdlib>
#include <cstring>

#include "decoders/crc32.h"
#include "engine/archive_engine.h"
#include "files/path_helpers.h"
#include "platform/platform.h"
#include "platform/platform_local_time.h"

namespace zbx {
namespace {

// Turns the archive file's bytes into layout state and FileEntry records. findArchiveStart finds
// the main header and stores its flags, which decide whether later headers are read plain or
// encrypted. Each readBlock then seeks to the layout's next block, reads its header, sub-blocks
// and comment in file order, and moves the next block on. These reads share one header buffer, so
// values must be taken out before the next header is read. Failures are left in error_ with a
// return of 0, but 0 with error_ clear can simply mean the end.
uint64_t readLe64(const uint8_t* p) {
    return uint64_t(readLe32(p)) | uint64_t(readLe32(p + 4)) << 32;
}

// UTF-16LE code units to UTF-8 (unpaired surrogates become '?').
size_t utf16ToUtf8(const uint8_t* in, uint32_t units, char* out, size_t size) {
    size_t o = 0;
    for (uint32_t i = 0; i < units; ++i) {
        uint32_t c = readLe16(in + 2 * i);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
            uint32_t d = readLe16(in + 2 * (i + 1));
            if (d >= 0xDC00 && d < 0xE000) {
                // Each half of a pair carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                // 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
                ++i;
            } else {
                c = '?';
            }
        } else if (c >= 0xD800 && c < 0xE000) {
            c = '?';
        }
        // A zero unit ends the text even when more units follow.
        if (c == 0) break;
        char bytes[4];
        size_t n;
        if (c < 0x80) {
            bytes[0] = char(c);
            n = 1;
        } else if (c < 0x800) {
            bytes[0] = char(0xC0 | (c >> 6));
            bytes[1] = char(0x80 | (c & 0x3F));
            n = 2;
        } else if (c < 0x10000) {
            bytes[0] = char(0xE0 | (c >> 12));
            bytes[1] = char(0x80 | ((c >> 6) & 0x3F));
            bytes[2] = char(0x80 | (c & 0x3F));
            n = 3;
        } else {
            bytes[0] = char(0xF0 | (c >> 18));
            bytes[1] = char(0x80 | ((c >> 12) & 0x3F));
            bytes[2] = char(0x80 | ((c >> 6) & 0x3F));
            bytes[3] = char(0x80 | (c & 0x3F));
            n = 4;
        }
        // The extra 1 keeps room for the terminator, so a character is written whole or not at
        // all.
        if (o + n + 1 > size) break;
        std::memcpy(out + o, bytes, n);
        o += n;
    }
    if (size) out[o] = 0;
    return o;
}

}  // namespace

// Searches at most the first kScanWindow bytes for a main header. On success `start` is its offset
// and `mainLength` its size plus that of a main comment block, so their sum is where the next
// block begins. When no candidate passes, it returns 0 without setting error_.
int ArchiveEngine::findArchiveStart(FileHandle file, uint64_t* start, uint32_t* mainLength) {
    int64_t kept = fileTell(file);
    if (fileSeek(file, 0, kSeekBegin) < 0) {
        error_ = kErrOpenFailed;
        return 0;
    }
    int64_t size = fileSize(file);
    if (size < 0) {
        error_ = kErrOpenFailed;
        return 0;
    }
    uint32_t w = size > int64_t(kScanWindow) ? kScanWindow : uint32_t(size);
    // malloc(0) may return null, which would look like lack of memory, so an empty file asks for
    // one byte.
    uint8_t* scan = static_cast<uint8_t*>(std::malloc(w ? w : 1));
    if (!scan) {
        if (kept >= 0) fileSeek(file, kept, kSeekBegin);
        error_ = kErrNoMemory;
        return 0;
    }
    if (fileReadFully(file, scan, w) != int64_t(w)) {
        std::free(scan);
        if (kept >= 0) fileSeek(file, kept, kSeekBegin);
        error_ = kErrOpenFailed;
        return 0;
    }
    int found = 0;
    uint32_t flags = 0;
    // The mark sits 7 bytes into the header, so starting at 7 keeps `c` inside the buffer. Testing
    // w >= 18 first stops w - 18 from wrapping round on a tiny file.
    for (uint32_t i = 7; w >= 18 && i <= w - 18; ++i) {
        if (std::memcmp(scan + i, "-zbr-", 5) != 0) continue;
        const uint8_t* c = scan + i - 7;
        uint32_t headerSize = readLe16(c + 5);
        // The header must lie wholly inside the window before its CRC is taken, or the CRC would
        // read past the buffer.
        if (c[2] != 'R' || headerSize < 7 || (i - 7) + headerSize > w) continue;
        // The mark can also turn up by chance in other data; a CRC mismatch just lets the scan go
        // on at the next byte.
        if (headerCrc(c, headerSize) != readLe16(c)) continue;
        *start = i - 7;
        *mainLength = headerSize;
        flags = readLe16(c + 3);
        found = 1;
        break;
    }
    std::free(scan);
    if (!found) {
        if (kept >= 0) fileSeek(file, kept, kSeekBegin);
        return 0;
    }
    // The flags must be stored before the comment is read: readBlockHeader chooses the plain or
    // encrypted form from them.
    layout_.takeMainFlags(flags);
    volumes_.setMainFlags((flags & kMainMultiVolume) ? 1 : 0, (flags & kMainLastVolume) ? 1 : 0);
    if (flags & kMainEncryptionKind4) encryptionKind_ = 4;
    if (flags & kFlagSigned) signature_.present = 1;
    if (kept >= 0) fileSeek(file, kept, kSeekBegin);
    if (layout_.mainCommentFollows()) {
        // The null entry sends the text to the layout as the main comment. The result is the
        // block's size in the file, not the text's length.
        uint32_t commentSize = readComment(file, *start + *mainLength, nullptr);
        if (commentSize == 0) {
            // A main comment that cannot be read (damaged, or the password
            // question declined) leaves no usable archive start.
            if (kept >= 0) fileSeek(file, kept, kSeekBegin);
            return 0;
        }
        *mainLength += commentSize;
    }
    return 1;
}

// Both forms fill the layout's header buffer, so makeHeaderBuffer must have succeeded before. The
// buffer is tested here once for the two of them.
int ArchiveEngine::readBlockHeader(FileHandle file) {
    if (!layout_.headerBuffer()) {
        error_ = kErrNoMemory;
        return 0;
    }
    return layout_.headersEncrypted() ? readBlockHeaderEncrypted(file) : readBlockHeaderPlain(file);
}

// Reads the 7 fixed bytes first, then as many more as the size field at offset 5 asks for. That
// field has 16 bits, so the largest header, 65535 bytes, still fits the buffer.
int ArchiveEngine::readBlockHeaderPlain(FileHandle file) {
    uint8_t* header = layout_.headerBuffer();
    int64_t got = fileReadFully(file, header, 7);
    if (got == 0) return 0;  // a clean end of the file
    if (got != 7) {
        error_ = kErrOpenFailed;
        return 0;
    }
    uint32_t size = readLe16(header + 5);
    // The size counts the 7 bytes already read; a smaller value would make size - 7 wrap to a huge
    // count.
    if (size < 7) {
        error_ = kErrDamaged;
        return 0;
    }
    if (fileReadFully(file, header + 7, size - 7) != int64_t(size - 7)) {
        // The header's body breaks off inside the file.
        error_ = kErrOpenFailed;
        return 0;
    }
    // The layout's sizes change only after this check, but the buffer's old contents are already
    // gone when it fails.
    if (headerCrc(header, size) != readLe16(header)) {
        error_ = kErrDamaged;
        return 0;
    }
    layout_.headerRead(size, size);
    return 1;
}

// `size` is that of the whole block: 13 header bytes and then the text, so a 20-byte block holds 7
// text bytes. The result buffer is thus 13 bytes larger than the text and, being zeroed, ends it.
// The caller owns `*out` and releases it with free.
uint32_t ArchiveEngine::convertComment(const uint8_t* text, uint32_t size, uint32_t flags,
                                       char** out) {
    uint32_t textBytes = size - 13;
    char* result = static_cast<char*>(std::calloc(1, size));
    if (!result) {
        error_ = kErrNoMemory;
        return 0;
    }
    uint32_t length = textBytes;
    if (flags & kFlagOemName) {
        // The stored text has no terminator, so the converter gets a zeroed copy one byte longer.
        char* source = static_cast<char*>(std::calloc(1, textBytes + 1));
        if (!source) {
            std::free(result);
            error_ = kErrNoMemory;
            return 0;
        }
        std::memcpy(source, text, textBytes);
        platformOemToAnsi(source, result, size);
        std::free(source);
    } else if (flags & kFlagCommentUtf16) {
        uint32_t units = textBytes / 2;
        // A single unit takes at most 3 UTF-8 bytes and a surrogate pair takes 4 for two units, so
        // the text and its terminator fit.
        size_t utf8Size = size_t(units) * 3 + 1;
        char* utf8 = static_cast<char*>(std::malloc(utf8Size));
        if (!utf8) {
            std::free(result);
            error_ = kErrNoMemory;
            return 0;
        }
        utf16ToUtf8(text, units, utf8, utf8Size);
        platformUtf8ToAnsi(utf8, result, textBytes + 1 <= size ? textBytes + 1 : size);
        std::free(utf8);
        length = units;
    } else {
        std::memcpy(result, text, textBytes);
    }
    *out = result;
    return length;
}

// Reads a comment block at `position`, or where the file stands when that is kNoOffset. It returns
// the bytes the block took in the file, or 0 on failure. The header buffer is overwritten, so the
// caller's pointers into it then show the comment's header.
uint32_t ArchiveEngine::readComment(FileHandle file, uint64_t position, FileEntry* entry) {
    if (position != kNoOffset && fileSeek(file, int64_t(position), kSeekBegin) < 0) {
        error_ = kErrOpenFailed;
        return 0;
    }
    int64_t offset = fileTell(file);
    if (!readBlockHeader(file)) return 0;
    const uint8_t* header = layout_.header();
    uint32_t size = layout_.headerSize();
    char* text = nullptr;
    uint32_t length = 0;
    // A block of exactly 13 bytes has no text: the comment becomes null with length 0, and the
    // call still succeeds.
    if (size != 13) {
        if (header[2] != 'C' || size < 14 || size > 8192) {
            error_ = kErrDamaged;
            return 0;
        }
        length = convertComment(header + 13, size, readLe16(header + 3), &text);
        // The pointer is tested and not the length, since a single UTF-16 byte makes zero units
        // and yet a valid empty text.
        if (!text) return 0;
    }
    if (entry) {
        // The entry owns its comment, so the old one is freed before the new one takes its place.
        std::free(entry->comment);
        entry->comment = text;
        entry->commentLength = length;
        entry->commentOffset = uint64_t(offset);
    } else {
        layout_.takeMainComment(text, length);
    }
    return layout_.headerSizeInFile();
}

// Builds the entry's name in local buffers and copies it to `out`, which must have room for
// kPathSize bytes. The stored name has no terminator; it is cut at kMaxNameLength and ended with a
// zero before any string function sees it.
void ArchiveEngine::takeName(const uint8_t* stored, uint32_t length, uint32_t flags, char* out,
                             int isFolder) {
    uint32_t n = length > kMaxNameLength ? kMaxNameLength : length;
    char raw[kPathSize];
    std::memcpy(raw, stored, n);
    raw[n] = 0;
    if (flags & kFlagOemName) {
        char converted[kPathSize];
        platformOemToAnsi(raw, converted, sizeof converted);
        strCopy(raw, sizeof raw, converted);
    }
    if (isFolder) strAppend(raw, sizeof raw, "\\");
    if (!compressionOptions_.keepAbsolutePaths &&
        ((raw[0] == '\\' && raw[1] == '\\') || (raw[0] && raw[1] == ':' && raw[2] == '\\'))) {
        char rest[kPathSize];
        pathWithoutRoot(raw, rest, sizeof rest);
        strCopy(raw, sizeof raw, rest);
    }
    pathSlashesToBackslashes(raw);
    cleanName(raw, sizeof raw);
    strCopy(out, kPathSize, raw);
}

// Walks the sub-blocks from the current file position, which must be just behind the entry's
// header. Each sub-block's own flags say whether another follows. The sizes are added to the
// entry's header length and to `distance`, which readBlock later uses to step over them.
int ArchiveEngine::readSubBlocks(FileHandle file, FileEntry* entry, uint32_t flags,
                                 uint64_t* distance) {
    int firstDszb = 1, firstLazb = 1;
    while (flags & kFlagSubBlocks) {
        int64_t position = fileTell(file);
        if (!readBlockHeader(file)) return 0;
        const uint8_t* b = layout_.header();
        uint32_t size = layout_.headerSize();
        flags = readLe16(b + 3);
        // 11 bytes cover the 7 fixed ones and the 4-letter tag compared below.
        if (b[2] == 'I' && size >= 11) {
            // Three 8-byte times start at offset 11, so the last one ends at 35.
            if (std::memcmp(b + 7, "PHZB", 4) == 0 && size >= 35) {
                entry->creationTime = platformUtcToLocalFileTime(readLe64(b + 11));
                entry->accessTime = platformUtcToLocalFileTime(readLe64(b + 19));
                entry->writeTime = platformUtcToLocalFileTime(readLe64(b + 27));
                entry->hasTimeRecord = 1;
            } else if (std::memcmp(b + 7, "DSZB", 4) == 0 && firstDszb) {
                // Only the first sub-block of this tag counts; the offset is where its header
                // starts, taken before the header was read.
                entry->dszbOffset = uint64_t(position);
                firstDszb = 0;
            } else if (std::memcmp(b + 7, "LAZB", 4) == 0 && firstLazb) {
                entry->lazbOffset = uint64_t(position);
                firstLazb = 0;
            }
        }
        entry->headerLength += layout_.headerSizeInFile();
        *distance += layout_.headerSizeInFile();
    }
    return 1;
}

// Reads the block at the layout's next position into `entry`. The name must be null or a buffer of
// kPathSize bytes, and the comment null or a malloc pointer, because it is freed here. A return of
// 0 leaves the next position where it was; error_ tells a failure from an ordinary end.
int ArchiveEngine::readBlock(FileEntry* entry) {
    if (error_) return 0;
    FileHandle file = volumes_.file();
    char* nameBuffer = entry->name;
    std::free(entry->comment);
    // Clears what an earlier block left in the entry. The comment has to be freed before this and
    // the name pointer put back after it, or both would be lost.
    std::memset(entry, 0, sizeof *entry);
    entry->name = nameBuffer;
    if (nameBuffer) nameBuffer[0] = 0;
    uint64_t offset = layout_.nextBlock();
    entry->headerOffset = offset;
    // Zero is a possible file offset, so absence needs a value of its own.
    entry->dszbOffset = entry->lazbOffset = entry->commentOffset = kNoOffset;
    if (fileSeek(file, int64_t(offset), kSeekBegin) < 0) {
        error_ = kErrOpenFailed;
        return 0;
    }
    if (!readBlockHeader(file)) return 0;
    const uint8_t* b = layout_.header();
    uint32_t type = b[2];
    // Copied out now because the sub-blocks and the comment are read into the same buffer later,
    // while these flags are still needed.
    uint32_t flags = readLe16(b + 3);
    uint32_t size = layout_.headerSize();
    entry->type = type;
    entry->headerFlags = flags;
    entry->headerCrc = readLe16(b);
    entry->headerLength = layout_.headerSizeInFile();
    uint64_t distance = layout_.headerSizeInFile();

    switch (type) {
        case 'X': {
            if (size < 32) {
                error_ = kErrDamaged;
                return 0;
            }
            uint64_t items = readLe64(b + 16), sectors = readLe64(b + 24);
            // These limits keep the distance from overflowing: items * 2 stays within 2^53 and
            // sectors * 512 within 2^59.
            if (items > (uint64_t(1) << 52) || sectors > (uint64_t(1) << 50)) {
                error_ = kErrDamaged;
                return 0;
            }
            layout_.foundRecovery(readLe32(b + 12));
            // With 3 sectors and 10 items the data behind the header takes 1536 + 20 = 1556 bytes.
            layout_.passBlock(distance + sectors * 512 + items * 2);
            return 1;
        }
        case 'A':
            // The offset is kept for runSignatureCheck. Returning 0 with error_ clear ends the
            // walk through the blocks here.
            signature_.blockOffset = offset;
            signature_.blockSeen = 1;
            return 0;
        case 'S':
            return 0;
        case 'D': {
            // Large sizes put 8 more bytes before the name length, which moves it from offset 33
            // to 41 and the name from 35 to 43.
            uint32_t large = (flags & kFlagLargeSizes) ? 8 : 0;
            if (size < 35 + large) {
                error_ = kErrDamaged;
                return 0;
            }
            uint32_t nameLength = readLe16(b + 33 + large);
            // The name has to end inside the header: 12 letters without large sizes need 35 + 12 =
            // 47 bytes.
            if (35 + large + nameLength > size) {
                error_ = kErrDamaged;
                return 0;
            }
            entry->hasFilterHeader = b[7];
            entry->creatorByte = b[10];
            entry->version = b[11];
            entry->method = b[12];
            entry->crc = readLe32(b + 13);
            entry->attributes = readLe32(b + 17);
            entry->time = readLe32(b + 21);
            entry->packedSize = readLe32(b + 25);
            entry->unpackedSize = readLe32(b + 29);
            if (large) {
                // The low halves stay at 25 and 29; the high halves at 33 and 37 are joined on
                // here.
                entry->packedSize |= uint64_t(readLe32(b + 33)) << 32;
                entry->unpackedSize |= uint64_t(readLe32(b + 37)) << 32;
            }
            entry->nameLength = nameLength > kMaxNameLength ? kMaxNameLength : nameLength;
            entry->nameCut = nameLength > kMaxNameLength ? 1 : 0;
            if (nameBuffer) takeName(b + 35 + large, nameLength, flags, nameBuffer, 0);
            // A name that is empty after takeName, or no name buffer at all, leaves the entry not
            // valid.
            entry->valid = nameBuffer && nameBuffer[0] ? 1 : 0;
            // When both flags are set, kind 1 wins.
            entry->encryption = (flags & kFlagEncryptedKind1)   ? 1
                                : (flags & kFlagEncryptedKind2) ? 2
                                                                : 0;
            if (flags & kFlagSigned) signature_.present = 1;
            // An entry begun in an earlier volume cannot be decoded from its middle, so it is
            // refused unless the layout was told to accept it.
            if ((flags & kFlagContinuedFromPrevious) && !layout_.acceptsContinued()) {
                error_ = kErrContinuedAtStart;
                return 0;
            }
            break;
        }
        case 'V': {
            if (size < 13) {
                error_ = kErrDamaged;
                return 0;
            }
            uint32_t nameLength = readLe16(b + 11);
            if (13 + nameLength > size) {
                error_ = kErrDamaged;
                return 0;
            }
            entry->attributes = readLe32(b + 7);
            entry->nameLength = nameLength > kMaxNameLength ? kMaxNameLength : nameLength;
            entry->nameCut = nameLength > kMaxNameLength ? 1 : 0;
            if (nameBuffer) takeName(b + 13, nameLength, flags, nameBuffer, 1);
            entry->valid = nameBuffer && nameBuffer[0] ? 1 : 0;
            if (flags & kFlagSigned) signature_.present = 1;
            break;
        }
        default:
            // Other block types are passed over by their header and sub-blocks alone.
            break;
    }

    // Sub-blocks come before the comment in the file, and both are read from the current position,
    // so this order must stay.
    if (!readSubBlocks(file, entry, flags, &distance)) return 0;
    if ((type == 'D' || type == 'V') && (flags & kFlagComment)) {
        uint32_t commentSize = readComment(file, kNoOffset, entry);
        // A size of 0 with error_ clear means the file ended where the comment should start.
        if (error_ || commentSize == 0) return 0;
        entry->headerLength += commentSize;
        distance += commentSize;
    }
    // Packed data lies behind the headers: 60 header bytes, a 20-byte comment and 1000 packed
    // bytes move the next block by 1080.
    if (type == 'D') distance += entry->packedSize;
    layout_.passBlock(distance);
    return 1;
}

}  // namespace zbx

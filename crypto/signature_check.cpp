// Check of the authenticity block: root key -> signer record -> signature
// record -> digest of every byte before the block.
#include "crypto/signature_check.h"

#include <cstring>

#include "crypto/blowfish.h"
#include "crypto/md5.h"
#include "crypto/password_cipher.h"
#include "crypto/pe_signed_range.h"
#include "crypto/rsa.h"
#include "crypto/sha256.h"
#include "crypto/sha512.h"
#include "files/file_services.h"
#include "platform/platform.h"

namespace zbx {
namespace {

// Layout of the 520 plain bytes: 8 of header, the signer part at 8 to 391 and the signature part
// at 392 to 519. The signer part is three RSA pieces of 128 bytes, the signature part is one.
constexpr uint32_t kSignerPartOffset = 8;
constexpr uint32_t kSignerPartSize = 384;
constexpr uint32_t kSignaturePartOffset = 392;
constexpr uint32_t kSignaturePartSize = 128;
// 64 bytes of digest space, then the DOS time at 64 and the DOS date at 66.
constexpr uint32_t kSignatureRecordSize = 68;
constexpr uint32_t kMaxEncryptedBlock = 4096;
constexpr uint32_t kHashChunk = 65536;

enum : uint32_t { kDigestMd5 = 0, kDigestSha256 = 1, kDigestSha512 = 2 };

// Low half of a reflected CRC-32 that starts at all ones but skips the usual final inversion, so
// the result of a standard CRC-32 routine would have to be inverted to match.
uint32_t headerCheck(const uint8_t* bytes, uint32_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        // 0u - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // applied without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc & 0xFFFF;
}

inline uint32_t le16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

uint32_t readExactly(FileHandle file, uint8_t* buffer, uint32_t count) {
    // A short read and a read error both count as failure.
    return fileReadFully(file, buffer, count) == int64_t(count);
}

// Reads the 520 plain bytes of the block into `block`; 0 or an error code.
// `sizeInFile` is what the block occupies (with its length field).
EngineError readBlock(const SignatureCheckLink& link, FileHandle file, uint64_t offset,
                      uint8_t* buffer, uint8_t* block, uint32_t* sizeInFile) {
    if (fileSeek(file, int64_t(offset), kSeekBegin) < 0) return kErrSignatureMismatch;
    if (!link.headersEncrypted) {
        if (!readExactly(file, block, kSignatureBlockSize)) return kErrSignatureMismatch;
        *sizeInFile = kSignatureBlockSize;
        return kOk;
    }
    uint8_t lengthBytes[2];
    if (!readExactly(file, lengthBytes, 2)) return kErrSignatureMismatch;
    uint32_t m = le16(lengthBytes);
    // The lower bound covers the 520 bytes copied out below; the upper one keeps the read inside
    // the 65536-byte buffer.
    if (m < kSignatureBlockSize || m > kMaxEncryptedBlock) return kErrSignatureMalformed;
    if (!readExactly(file, buffer, m)) return kErrSignatureMismatch;
    const char* password = link.archivePassword ? link.archivePassword : "";
    BlowfishContext context;
    blowfishKeyFromPassword(&context, password, uint32_t(strlen(password)));
    blowfishDecrypt(buffer, m, &context);
    secureWipe(&context, sizeof context);
    // Decrypted bytes past 520 are dropped here but still count in the size, so m = 528 reports
    // 530 bytes in the file.
    memcpy(block, buffer, kSignatureBlockSize);
    *sizeInFile = 2 + m;
    return kOk;
}

// The end block right after the signature block; its end in the file, or 0.
uint64_t endBlockEnd(const SignatureCheckLink& link, FileHandle file, uint64_t offset,
                     uint8_t* buffer) {
    if (fileSeek(file, int64_t(offset), kSeekBegin) < 0) return 0;
    // The end block has 7 plain bytes. When encrypted, a length word precedes it and the stored
    // length may be larger, so the two sizes are kept apart.
    uint32_t length = 7, stored = 7;
    if (link.headersEncrypted) {
        uint8_t lengthBytes[2];
        if (!readExactly(file, lengthBytes, 2)) return 0;
        length = le16(lengthBytes);
        stored = 2 + length;
        if (length < 7 || length > kMaxEncryptedBlock) return 0;
    }
    if (!readExactly(file, buffer, length)) return 0;
    if (link.headersEncrypted) {
        const char* password = link.archivePassword ? link.archivePassword : "";
        BlowfishContext context;
        blowfishKeyFromPassword(&context, password, uint32_t(strlen(password)));
        blowfishDecrypt(buffer, length, &context);
        secureWipe(&context, sizeof context);
    }
    // The check word in bytes 0 and 1 covers bytes 2 to 6. The size field must say 7 even when the
    // encrypted form takes more room.
    if (buffer[2] != 'S' || le16(buffer + 5) != 7 || headerCheck(buffer + 2, 5) != le16(buffer))
        return 0;
    return offset + stored;
}

// The PE form: nothing may follow the archive but the zero padding and the
// certificate table that the (unsigned) header entry names.
EngineError checkPeTail(const SignatureCheckLink& link, FileHandle file, const PeSignedRange& range,
                        uint64_t afterBlock, uint8_t* buffer) {
    uint64_t archiveEnd = endBlockEnd(link, file, afterBlock, buffer);
    int64_t size = fileSize(file);
    if (!archiveEnd || size < 0 || !certificateTableFits(range, archiveEnd, uint64_t(size)))
        return kErrSignatureMismatch;
    // A certificate table offset of 0 means no table, and so no padding to look at.
    uint32_t padding = range.certTableOffset ? uint32_t(range.certTableOffset - archiveEnd) : 0;
    if (padding) {
        if (fileSeek(file, int64_t(archiveEnd), kSeekBegin) < 0 ||
            !readExactly(file, buffer, padding))
            return kErrSignatureMismatch;
        for (uint32_t i = 0; i < padding; ++i)
            if (buffer[i]) return kErrSignatureMismatch;
    }
    return kOk;
}

// The PE headers of the file (the digest form that leaves room for code
// signing); 0 or 28117 when the file is no PE image.
EngineError readPeRange(FileHandle file, uint8_t* buffer, PeSignedRange* range) {
    if (fileSeek(file, 0, kSeekBegin) < 0) return kErrOpenFailed;
    int64_t got = fileReadFully(file, buffer, kPeHeadWindow);
    if (got < 0) return kErrOpenFailed;
    // The file may be shorter than the window, so the parser is told how many bytes were read.
    return readPeSignedRange(buffer, uint32_t(got), range) ? kOk : kErrSignatureMalformed;
}

// Puts three hashes behind one interface. kind must be set before init, since only the context it
// selects is set up, and must not change until finish; values other than 1 and 2 mean MD5. finish
// returns the digest size, which depends on the kind.
struct Digest {
    uint32_t kind;
    Md5Context md5;
    Sha256Context sha256;
    Sha512Context sha512;

    void init() {
        if (kind == kDigestSha512) {
            sha512Init(&sha512);
        } else if (kind == kDigestSha256) {
            sha256Init(&sha256);
        } else {
            md5Init(&md5);
        }
    }
    void update(const uint8_t* data, uint32_t size) {
        if (kind == kDigestSha512) {
            sha512Update(&sha512, data, size);
        } else if (kind == kDigestSha256) {
            sha256Update(&sha256, data, size);
        } else {
            md5Update(&md5, data, size);
        }
    }
    uint32_t finish(uint8_t* out) {
        if (kind == kDigestSha512) {
            sha512Final(&sha512, out);
            return kSha512Size;
        }
        if (kind == kDigestSha256) {
            sha256Final(&sha256, out);
            return kSha256Size;
        }
        md5Final(&md5, out);
        return kMd5Size;
    }
};

// Hashes [0, end); 0 or an error code (28001 already set by the engine
// when the host stopped).
EngineError hashArchive(const SignatureCheckLink& link, FileHandle file, uint64_t end,
                        const PeSignedRange* range, uint8_t* buffer, Digest* digest) {
    if (fileSeek(file, 0, kSeekBegin) < 0) return kErrOpenFailed;
    uint64_t left = end;
    while (left) {
        uint32_t want = left < kHashChunk ? uint32_t(left) : kHashChunk;
        int32_t got = fileRead(file, buffer, want);
        if (got < 0) return kErrOpenFailed;
        if (got == 0) break;
        // end - left is the file offset of this read: with end = 200000 and full reads, they start
        // at 0, 65536, 131072 and 196608, the last one 3392 bytes long.
        DigestPiece pieces[3];
        uint32_t count = digestPieces(range, end - left, uint32_t(got), pieces);
        for (uint32_t i = 0; i < count; ++i)
            digest->update(buffer + pieces[i].start, pieces[i].size);
        left -= uint32_t(got);
        if (link.state) {
            link.state->progressTotal += uint32_t(got);
            link.state->progressDelta = got;
        }
        if (link.engine && !link.engine->reportProgress()) {
            return link.engine->error() ? link.engine->error() : kErrCancelled;
        }
    }
    return kOk;
}

// DOS date and time (local) of the signature record to a UTC FILETIME.
uint64_t signingFileTime(const uint8_t* record) {
    uint64_t fileTime = 0;
    if (platformDosTimeToFileTime(uint16_t(le16(record + 66)), uint16_t(le16(record + 64)),
                                  &fileTime) != 0) {
        return 0;
    }
    return fileTime;
}

// Goes from the cheap checks on the block's form to the hash of the file, then the two RSA
// records, then the PE tail. The steps that read the file share buffer as scratch space, so
// whatever must outlive a step is kept in locals.
EngineError checkOpenFile(const SignatureCheckLink& link, FileHandle file, uint64_t blockOffset,
                          uint8_t* buffer, SignatureResult* result) {
    uint8_t block[kSignatureBlockSize];
    uint32_t blockInFile = 0;
    EngineError status = readBlock(link, file, blockOffset, buffer, block, &blockInFile);
    if (status) return status;
    if (headerCheck(block + 2, kSignatureBlockSize - 2) != le16(block)) {
        return kErrSignatureMismatch;
    }
    if (block[2] != 'A' || le16(block + 5) != kSignatureBlockSize || block[7] != 11) {
        return kErrSignatureMalformed;
    }
    if (link.callbacks && link.callbacks->event()) {
        link.callbacks->event()(link.callbacks->slot[kSlotEvent].user, uint32_t(blockOffset),
                                uint32_t(blockOffset >> 32), kEventSignatureCheck);
    }

    uint32_t algorithm = le16(block + 3);
    const bool peForm = (algorithm & kDigestFormPe) != 0;
    // The PE flag shares the word with the hash number and must come off before the comparisons
    // below.
    algorithm &= ~kDigestFormPe;
    PeSignedRange range{};
    if (peForm && (status = readPeRange(file, buffer, &range)) != kOk) return status;
    // Default for algorithm numbers other than 0, 1 and 2: the caller's choice, or MD5 without
    // one.
    uint32_t choice = link.signatureDigest ? *link.signatureDigest : kDigestMd5;
    // The numbers in the block run opposite to the kDigest values: 0 is SHA-512 here but MD5
    // there, and 2 the reverse.
    if (algorithm == 0) choice = kDigestSha512;
    if (algorithm == 1) choice = kDigestSha256;
    if (algorithm == 2) choice = kDigestMd5;
    if (link.signatureDigest) *link.signatureDigest = choice;

    Digest digest;
    digest.kind = choice;
    digest.init();
    status = hashArchive(link, file, blockOffset, peForm ? &range : nullptr, buffer, &digest);
    uint8_t actual[kSha512Size];
    // Finished before the status is looked at, so the SHA contexts are wiped after a failed hash
    // too.
    uint32_t digestSize = digest.finish(actual);
    if (status) return status;

    // Signer record: the signer's public key and name, under the root key.
    uint8_t signer[kSignerPartSize];
    uint32_t signerLength = 0;
    // Three pieces give at most 3 * 117 = 351 bytes, which leaves up to 93 after the 258-byte key
    // for the name and its zero.
    status = rsaDecryptInPieces(block + kSignerPartOffset, kSignerPartSize, kSignerPartSize,
                                link.rootKey, signer, &signerLength);
    if (status) return status;
    // Needs at least one byte after the key and a zero among those that follow it; strlen on the
    // name below relies on that zero.
    if (signerLength < kRsaPublicKeySize + 1 ||
        !memchr(signer + kRsaPublicKeySize, 0, signerLength - kRsaPublicKeySize)) {
        return kErrSignatureMalformed;
    }

    uint8_t record[kSignaturePartSize];
    uint32_t recordLength = 0;
    // The start of signer serves as the key. A piece longer than the modulus is refused, so for
    // this 128-byte piece the key must have 1017 to 1024 bits.
    status = rsaDecryptInPieces(block + kSignaturePartOffset, kSignaturePartSize,
                                kSignaturePartSize, signer, record, &recordLength);
    if (status) return status;
    if (recordLength != kSignatureRecordSize) return kErrSignatureMalformed;
    // Only digestSize bytes count; with a shorter hash the rest of the 64-byte field is not
    // compared.
    if (memcmp(record, actual, digestSize) != 0) return kErrSignatureMismatch;
    // The digest stops where the block starts, so the bytes after the block need this separate
    // check.
    if (peForm && (status = checkPeTail(link, file, range, blockOffset + blockInFile, buffer)))
        return status;

    const char* name = reinterpret_cast<const char*>(signer + kRsaPublicKeySize);
    size_t nameLength = strlen(name);
    if (nameLength > sizeof result->signer - 1) nameLength = sizeof result->signer - 1;
    memcpy(result->signer, name, nameLength);
    result->signer[nameLength] = 0;
    // Is 0 when the date cannot be converted; the signature still counts as valid.
    result->signingTime = signingFileTime(record);
    result->valid = 1;
    return kOk;
}

}  // namespace

// Returns 1 for a signature that passes and 0 otherwise, with the reason left in the engine if the
// link has one. buffer65536 must hold 65536 bytes, the largest read made while hashing.
int verifyArchiveSignature(const SignatureCheckLink& link, const char* archivePath,
                           uint64_t blockOffset, uint8_t* buffer65536, SignatureResult* result) {
    EngineError status = kOk;
    if (!buffer65536 || !result || !link.rootKey) {
        status = kErrNoMemory;
    } else {
        FileHandle file = fileOpen(archivePath, "r");
        if (file == kInvalidFile) {
            status = kErrOpenFailed;
        } else {
            SignatureResult found;
            memset(&found, 0, sizeof found);
            status = checkOpenFile(link, file, blockOffset, buffer65536, &found);
            fileClose(file);
            // Copied only on success, so a failed check leaves the caller's result as it was.
            if (status == kOk) *result = found;
        }
    }
    if (status == kOk) return 1;
    // Keeps an error the engine already has, such as one set when the host stopped the hashing.
    if (link.engine && !link.engine->error()) link.engine->setError(status);
    return 0;
}

}  // namespace zbx

/*
 * Builds and reads the certificate and the signature block that tie a signer's key to a file's
 * contents. makeCertificate puts the signer's public key and name under the root's private key,
 * and readCertificate opens them with the root's public key. For signing, makeSignatureBlockMaker
 * returns a callable that digests the file up to the block's offset, takes the time and lets
 * makeSignatureBlock assemble the result. The bytes before that offset must therefore be final
 * when it is called.
 */
#include "writer/crypto_signing.h"

#include "writer/build_time.h"

#include <cstring>
#include <ctime>
#include <memory>

#include "crypto/md5.h"
#include "crypto/password_cipher.h"
#include "crypto/pe_signed_range.h"
#include "crypto/rsa.h"
#include "crypto/sha256.h"
#include "crypto/sha512.h"
#include "decoders/crc32.h"
#include "files/file_services.h"

namespace zbx {

// Names must match exactly, lower case included; digest is left untouched when the name is
// unknown.
bool parseSignatureDigest(const std::string& name, SignatureDigest& digest) {
    if (name == "sha512") {
        digest = SignatureDigest::kSha512;
    } else if (name == "sha256") {
        digest = SignatureDigest::kSha256;
    } else if (name == "md5") {
        digest = SignatureDigest::kMd5;
    } else {
        return false;
    }
    return true;
}

bool makeCertificate(const RsaKeyPair& root, const std::array<uint8_t, 258>& signerPublic,
                     const std::string& signerName, std::array<uint8_t, 384>& certificate,
                     std::string& error) {
    // A zero byte inside the name would cut it short, because readCertificate takes the name up to
    // the first zero.
    if (signerName.empty() || signerName.size() > kMaxSignerNameLength ||
        signerName.find('\0') != std::string::npos) {
        error = "the signer name must have 1 to " + std::to_string(kMaxSignerNameLength) + " bytes";
        return false;
    }
    std::vector<uint8_t> record(signerPublic.begin(), signerPublic.end());
    record.insert(record.end(), signerName.begin(), signerName.end());
    record.push_back(0);
    std::vector<uint8_t> pieces;
    if (!rsaPrivateEncryptPieces(root, record, pieces, error)) return false;
    // The record has 260 to 351 bytes under the name limits, which makes three pieces of 128
    // bytes. The check keeps the copy inside the fixed array.
    if (pieces.size() != certificate.size()) {
        error = "the signer record does not fill three pieces";
        return false;
    }
    std::copy(pieces.begin(), pieces.end(), certificate.begin());
    return true;
}

bool readCertificate(const std::array<uint8_t, 384>& certificate, const uint8_t* rootKey258,
                     std::array<uint8_t, 258>& signerPublic, std::string& signerName,
                     std::string& error) {
    uint8_t record[384];
    uint32_t length = 0;
    // The order of the tests matters: length must reach 259 before length - 258 is used, and a
    // zero must be found before the name is read as a C string.
    if (rsaDecryptInPieces(certificate.data(), 384, 384, rootKey258, record, &length) != 0 ||
        length < 259 || !memchr(record + 258, 0, length - 258)) {
        error = "the certificate was not made with this root key";
        return false;
    }
    memcpy(signerPublic.data(), record, 258);
    signerName = reinterpret_cast<const char*>(record + 258);
    return true;
}

bool makeSignatureBlock(const RsaKeyPair& signer, const std::array<uint8_t, 384>& certificate,
                        SignatureDigest digest, const std::vector<uint8_t>& digestBytes,
                        uint16_t dosDate, uint16_t dosTime, std::vector<uint8_t>& block,
                        std::string& error, DigestForm form) {
    if (digestBytes.size() > 64) {
        error = "digest too long";
        return false;
    }
    // The digest has 64 bytes of room and a shorter one is followed by zeros; time and date fill
    // the last four. At 68 bytes the record fits one piece, so the signature is 128 bytes.
    std::vector<uint8_t> record(68, 0);
    std::copy(digestBytes.begin(), digestBytes.end(), record.begin());
    record[64] = uint8_t(dosTime);
    record[65] = uint8_t(dosTime >> 8);
    record[66] = uint8_t(dosDate);
    record[67] = uint8_t(dosDate >> 8);
    std::vector<uint8_t> signature;
    if (!rsaPrivateEncryptPieces(signer, record, signature, error)) return false;

    // The block is 8 bytes of header, the 384-byte certificate and the 128-byte signature, which
    // starts at 8 + 384 = 392.
    block.assign(520, 0);
    block[2] = 'A';
    // One 16-bit field carries both the digest and, as an added flag, the PE form.
    uint16_t algorithm = uint16_t(uint16_t(digest) | (form == DigestForm::kPe ? kDigestFormPe : 0));
    block[3] = uint8_t(algorithm);
    block[4] = uint8_t(algorithm >> 8);
    // The block's own size, low byte first: 520 is stored as 08 02.
    block[5] = 520 & 0xFF;
    block[6] = 520 >> 8;
    block[7] = 11;
    std::copy(certificate.begin(), certificate.end(), block.begin() + 8);
    std::copy(signature.begin(), signature.end(), block.begin() + 392);
    // This must come last: the checksum covers the finished block with its first two bytes still
    // zero, and is then stored in those bytes.
    uint16_t check = headerCrc(block.data(), block.size());
    block[0] = uint8_t(check);
    block[1] = uint8_t(check >> 8);
    return true;
}

// Hashes the first length bytes in buffers of up to 64 KiB. In the PE form, readPeSignedRange
// first finds the range from the file's head, and digestPieces then picks the parts of each buffer
// that count. After a failed read out still gets a digest of what was read so far, so it is usable
// only when the result is true.
bool digestFilePrefix(const std::string& path, uint64_t length, SignatureDigest digest,
                      std::vector<uint8_t>& out, std::string& error, DigestForm form) {
    FileHandle file = fileOpen(path.c_str(), "r");
    if (file == kInvalidFile) {
        error = path + ": cannot open";
        return false;
    }
    PeSignedRange range{};
    if (form == DigestForm::kPe) {
        std::vector<uint8_t> head(kPeHeadWindow);
        int64_t got = fileReadFully(file, head.data(), kPeHeadWindow);
        // The seek back to the start is needed because reading the head moved the file position,
        // and the loop below must hash from byte 0.
        if (got < 0 || !readPeSignedRange(head.data(), uint32_t(got), &range) ||
            fileSeek(file, 0, kSeekBegin) < 0) {
            fileClose(file);
            error = path + ": not a PE program, so it cannot take the code-signing digest form";
            return false;
        }
    }
    Md5Context md5c;
    Sha256Context sha256c;
    Sha512Context sha512c;
    md5Init(&md5c);
    sha256Init(&sha256c);
    sha512Init(&sha512c);
    std::vector<uint8_t> buffer(1 << 16);
    uint64_t left = length;
    bool ok = true;
    while (left && ok) {
        uint32_t want = uint32_t(std::min<uint64_t>(left, buffer.size()));
        // A short read is a failure, so a length beyond the end of the file gives an error and not
        // the digest of a shorter file.
        ok = fileRead(file, buffer.data(), want) == int32_t(want);
        if (!ok) break;
        DigestPiece pieces[3];
        // length - left is the file offset of this buffer; the starts that come back are relative
        // to the buffer.
        uint32_t count =
            digestPieces(form == DigestForm::kPe ? &range : nullptr, length - left, want, pieces);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* data = buffer.data() + pieces[i].start;
            if (digest == SignatureDigest::kSha512) sha512Update(&sha512c, data, pieces[i].size);
            if (digest == SignatureDigest::kSha256) sha256Update(&sha256c, data, pieces[i].size);
            if (digest == SignatureDigest::kMd5) md5Update(&md5c, data, pieces[i].size);
        }
        left -= want;
    }
    fileClose(file);
    // Sized for SHA-512, the longest of the three, then cut to 32 bytes for SHA-256 or 16 for MD5.
    out.assign(64, 0);
    if (digest == SignatureDigest::kSha512) {
        sha512Final(&sha512c, out.data());
    } else if (digest == SignatureDigest::kSha256) {
        sha256Final(&sha256c, out.data());
        out.resize(32);
    } else {
        md5Final(&md5c, out.data());
        out.resize(16);
    }
    if (!ok) error = path + ": read failed";
    return ok;
}

namespace {

// Packs local time into the two 16-bit DOS fields, with seconds in steps of two: 13:45:30 becomes
// 13 << 11 | 45 << 5 | 15 = 28079.
void localDosNow(uint16_t& date, uint16_t& time) {
    std::time_t now = buildTime();
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    int year = local.tm_year + 1900;
    // The year has seven bits counted from 1980, so it is held between 1980 and 1980 + 127 = 2107;
    // a value outside would spill out of its field.
    if (year < 1980) year = 1980;
    if (year > 2107) year = 2107;
    date = uint16_t((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    time = uint16_t(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
}

}  // namespace

SignatureBlockMaker makeSignatureBlockMaker(const RsaKeyPair& signer,
                                            const std::array<uint8_t, 384>& certificate,
                                            SignatureDigest digest, DigestForm form) {
    // Copies of the lambda share this one key pair, whose destructor wipes it when the last copy
    // is gone. The caller's signer need not outlive the call.
    auto key = std::make_shared<RsaKeyPair>(signer);
    return [key, certificate, digest, form](const std::string& path, uint64_t blockOffset,
                                            std::vector<uint8_t>& block, std::string& error) {
        std::vector<uint8_t> digestBytes;
        if (!digestFilePrefix(path, blockOffset, digest, digestBytes, error, form)) return false;
        uint16_t date, time;
        // The time is taken at each call, so it is that of the signing and not of the maker's
        // creation.
        localDosNow(date, time);
        return makeSignatureBlock(*key, certificate, digest, digestBytes, date, time, block, error,
                                  form);
    };
}

}  // namespace zbx

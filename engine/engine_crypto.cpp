// Where the engine meets the ciphers and the signature check: encrypted block
// headers (Blowfish, asked again while the CRC fails), the entry key and the
// decryption of each buffer filling (AES), the signature check of a volume.
#include <cstring>

#include "crypto/password_cipher.h"
#include "crypto/signature_check.h"
#include "decoders/crc32.h"
#include "engine/archive_engine.h"
#include "engine/archive_input.h"

namespace zbx {

namespace {

// Everything the check itself can fail with; "ignore the signature" covers
// a key it cannot open as well as a digest that differs.
bool isSignatureFailure(EngineError error) {
    return error == kErrSignatureMismatch || error == kErrSignatureMalformed ||
           error == kErrSignatureUndecodable || error == kErrSignatureUndecodable2;
}

}  // namespace

int ArchiveEngine::askArchivePassword() {
    ArchivePasswordCallback callback = callbacks_.archivePassword();
    if (!callback) {
        error_ = kErrCancelled;
        return 0;
    }
    char current[kPathSize];
    strCopy(current, sizeof current, archivePassword_);
    secureWipe(archivePasswordEntered_, sizeof archivePasswordEntered_);
    int answer = callback(callbacks_.slot[kSlotArchivePassword].user, current,
                          archivePasswordEntered_, pathFileName(archivePath_));
    secureWipe(current, sizeof current);
    archivePasswordEntered_[kPathSize - 1] = 0;
    if (!answer) {
        error_ = kErrCancelled;
        return 0;
    }
    strCopy(archivePassword_, sizeof archivePassword_, archivePasswordEntered_);
    return 1;
}

int ArchiveEngine::readBlockHeaderEncrypted(FileHandle file) {
    int64_t position = fileTell(file);
    int retry = 0;
    for (;;) {
        uint8_t lengthBytes[2];
        int64_t got = fileReadFully(file, lengthBytes, 2);
        if (got == 0) return 0;
        if (got != 2) {
            error_ = kErrOpenFailed;
            return 0;
        }
        uint32_t length = readLe16(lengthBytes);
        if (fileReadFully(file, blockBuffer_, length) != int64_t(length)) {
            error_ = kErrOpenFailed;
            return 0;
        }
        if (archivePassword_[0] == 0 || retry) {
            if (!askArchivePassword()) return 0;
        }
        BlowfishContext context;
        blowfishKeyFromPassword(&context, archivePassword_,
                                uint32_t(std::strlen(archivePassword_)));
        // ceil(length / 8) blocks; the buffer is 64 KiB, so the last block fits.
        blowfishDecrypt(blockBuffer_, length, &context);
        secureWipe(&context, sizeof context);
        uint32_t size = length >= 7 ? readLe16(blockBuffer_ + 5) : 0;
        if (size >= 7 && size <= length &&
            headerCrc(blockBuffer_, size) == readLe16(blockBuffer_)) {
            blockSize_ = size;
            blockSizeInFile_ = length + 2;
            return 1;
        }
        // A wrong password: ask again for the same block.
        if (position < 0 || fileSeek(file, position, kSeekBegin) < 0) {
            error_ = kErrOpenFailed;
            return 0;
        }
        retry = 1;
    }
}

int ArchiveInput::setKey(const FileEntry* entry, int retry) {
    ArchiveEngine& e = *engine_;
    if (entry->encryption != 1 && entry->encryption != 2) {
        e.error_ = kErrVersion;
        return 0;
    }
    if (e.filePassword_[0] == 0 || retry) {
        FilePasswordCallback callback = e.callbacks_.filePassword();
        if (!callback) {
            e.error_ = kErrCancelled;
            return 0;
        }
        char previous[kPathSize];
        strCopy(previous, sizeof previous, e.filePasswordEntered_);
        secureWipe(e.filePasswordEntered_, sizeof e.filePasswordEntered_);
        int answer = callback(e.callbacks_.slot[kSlotFilePassword].user, previous,
                              e.filePasswordEntered_, pathFileName(entry->name));
        secureWipe(previous, sizeof previous);
        e.filePasswordEntered_[kPathSize - 1] = 0;
        if (!answer) {
            e.error_ = kErrCancelled;
            return 0;
        }
        strCopy(e.filePassword_, sizeof e.filePassword_, e.filePasswordEntered_);
    }
    if (!aesKeySetup(&cipher_, e.filePassword_, uint32_t(std::strlen(e.filePassword_)),
                     int(entry->encryption))) {
        e.error_ = kErrInvalidArgument;
        return 0;
    }
    return 1;
}

void ArchiveInput::decrypt(uint8_t* buffer, uint32_t n) {
    ArchiveEngine& e = *engine_;
    if (e.encryptionKind_ != 1 && e.encryptionKind_ != 2) {
        e.error_ = kErrVersion;
        return;
    }
    // Whole blocks only: the packed size of an encrypted entry is a multiple
    // of 16, and the callers' buffers are too. A stray tail is left alone
    // rather than decrypted past the caller's buffer.
    aesDecrypt(buffer, n & ~15u, &cipher_);
}

void ArchiveEngine::runSignatureCheck() {
    if (!signaturePresent_ || error_) return;
    // Headers that say "signed" with no signature block: the block was cut off.
    if (!signatureBlockSeen_) {
        if (!extractOptions_.ignoreSignatureMismatch && !extractOptions_.keepBrokenFiles)
            error_ = kErrSignatureMismatch;
        return;
    }
    if (!verifier_) {
        error_ = kErrNoMemory;
        return;
    }
    SignatureCheckLink link;
    link.engine = link_;
    link.state = &decodeState_;
    link.callbacks = &callbacks_;
    link.headersEncrypted = headersEncrypted_;
    link.archivePassword = archivePassword_;
    link.signatureDigest = &compressionOptions_.signatureDigest;
    link.rootKey = rootKeySet_ ? rootKey_ : builtInRootKey();
    uint64_t savedUnpacked = decodeState_.unpackedSize;
    uint64_t savedTotal = decodeState_.progressTotal;
    decodeState_.unpackedSize = signatureBlock_;
    decodeState_.progressTotal = 0;
    SignatureResult result = signature_;
    if (verifyArchiveSignature(link, archivePath_, signatureBlock_,
                               static_cast<uint8_t*>(verifier_), &result))
        signature_ = result;
    decodeState_.unpackedSize = savedUnpacked;
    decodeState_.progressTotal = savedTotal;
    if (isSignatureFailure(error_) &&
        (extractOptions_.ignoreSignatureMismatch || extractOptions_.keepBrokenFiles))
        error_ = 0;
}

}  // namespace zbx

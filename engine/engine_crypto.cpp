// Where the engine meets the ciphers and the signature check: encrypted block
// headers (Blowfish, asked again while the CRC fails), the entry key and the
// decryption of each buffer filling (AES), the signature check of a volume.
#include <cstring>

#include "crypto/password_cipher.h"
#include "crypto/signature_check.h"
#include "decoders/crc32.h"
#include "engine/archive_engine.h"
#include "files/path_helpers.h"
#include "files/shared_helpers.h"

namespace zbx {

namespace {

// Everything the check itself can fail with; "ignore the signature" covers
// a key it cannot open as well as a digest that differs.
bool isSignatureFailure(EngineError error) {
    return error == kErrSignatureMismatch || error == kErrSignatureMalformed ||
           error == kErrSignatureUndecodable || error == kErrSignatureUndecodable2;
}

}  // namespace

// An entered password exists twice, as typed and as in force, so both copies of both kinds are
// wiped.
void PasswordStore::forget() {
    secureWipe(fileEntered_, sizeof fileEntered_);
    secureWipe(file_, sizeof file_);
    secureWipe(archiveEntered_, sizeof archiveEntered_);
    secureWipe(archive_, sizeof archive_);
}

void PasswordStore::setFile(const char* password) {
    strCopy(file_, sizeof file_, password);
}

void PasswordStore::setArchive(const char* password) {
    strCopy(archive_, sizeof archive_, password);
}

// Asks the host for the archive password; without a callback the answer counts as declined. The
// password in force is replaced only after a nonzero answer, so declining keeps the old one.
int PasswordStore::askArchive(const HostCallbacks& callbacks, const char* archiveName) {
    ArchivePasswordCallback callback = callbacks.archivePassword();
    if (!callback) return 0;
    char current[kPathSize];
    // The host gets a copy of the password in force, which is wiped again right after the call.
    strCopy(current, sizeof current, archive_);
    secureWipe(archiveEntered_, sizeof archiveEntered_);
    int answer =
        callback(callbacks.slot[kSlotArchivePassword].user, current, archiveEntered_, archiveName);
    secureWipe(current, sizeof current);
    // The host writes into this buffer, so it is ended here before strCopy reads it.
    archiveEntered_[kPathSize - 1] = 0;
    if (!answer) return 0;
    strCopy(archive_, sizeof archive_, archiveEntered_);
    return 1;
}

int PasswordStore::askFile(const HostCallbacks& callbacks, const char* entryName) {
    FilePasswordCallback callback = callbacks.filePassword();
    if (!callback) return 0;
    char previous[kPathSize];
    // What is offered is the password last typed through this callback, not one given by setFile.
    strCopy(previous, sizeof previous, fileEntered_);
    secureWipe(fileEntered_, sizeof fileEntered_);
    int answer =
        callback(callbacks.slot[kSlotFilePassword].user, previous, fileEntered_, entryName);
    secureWipe(previous, sizeof previous);
    fileEntered_[kPathSize - 1] = 0;
    if (!answer) return 0;
    strCopy(file_, sizeof file_, fileEntered_);
    return 1;
}

// A null key switches back to the built-in one; otherwise `key258` must point to as many bytes as
// key_ holds.
void RootKey::set(const uint8_t* key258) {
    if (key258) {
        std::memcpy(key_, key258, sizeof key_);
        set_ = 1;
    } else {
        set_ = 0;
    }
}

const uint8_t* RootKey::key() const {
    return set_ ? key_ : builtInRootKey();
}

int ArchiveEngine::askArchivePassword() {
    if (passwords_.askArchive(callbacks_, pathFileName(volumes_.path()))) return 1;
    error_ = kErrCancelled;
    return 0;
}

// Reads a header stored as two plain length bytes followed by its encrypted bytes. It tries the
// stored password first and then asks again until size and CRC agree, the user declines or reading
// fails. A file that ends before the length bytes returns 0 without an error.
int ArchiveEngine::readBlockHeaderEncrypted(FileHandle file) {
    int64_t position = fileTell(file);
    uint8_t* header = layout_.headerBuffer();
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
        if (fileReadFully(file, header, length) != int64_t(length)) {
            error_ = kErrOpenFailed;
            return 0;
        }
        // Asking comes after the bytes are read, so the user is not troubled at the end of the
        // file.
        if (passwords_.archive()[0] == 0 || retry) {
            if (!askArchivePassword()) return 0;
        }
        BlowfishContext context;
        blowfishKeyFromPassword(&context, passwords_.archive(),
                                uint32_t(std::strlen(passwords_.archive())));
        // ceil(length / 8) blocks; the buffer is 64 KiB, so the last block fits.
        blowfishDecrypt(header, length, &context);
        secureWipe(&context, sizeof context);
        // A wrong password leaves arbitrary bytes here, so the size is checked against `length`
        // before the CRC runs over it.
        uint32_t size = length >= 7 ? readLe16(header + 5) : 0;
        if (size >= 7 && size <= length && headerCrc(header, size) == readLe16(header)) {
            // The header's own size can be less than its encrypted length: 45 bytes stored as 48
            // take 50 in the file, with the two length bytes.
            layout_.headerRead(size, length + 2);
            return 1;
        }
        // A wrong password: ask again for the same block.
        if (position < 0 || fileSeek(file, position, kSeekBegin) < 0) {
            error_ = kErrOpenFailed;
            return 0;
        }
        // Without this the same stored password would be tried again for ever.
        retry = 1;
    }
}

// Readies the input's cipher before an encrypted entry is read. A nonzero `retry` asks for a
// password even when one is stored, as after a wrong one.
int ArchiveEngine::setEntryKey(const FileEntry& entry, int retry) {
    if (entry.encryption != 1 && entry.encryption != 2) {
        error_ = kErrVersion;
        return 0;
    }
    if (passwords_.file()[0] == 0 || retry) {
        if (!passwords_.askFile(callbacks_, pathFileName(entry.name))) {
            error_ = kErrCancelled;
            return 0;
        }
    }
    if (!pass_.input().setKey(entry.encryption, passwords_.file())) {
        error_ = kErrInvalidArgument;
        return 0;
    }
    return 1;
}

// Needs the blocks to have been read up to the signature block, since readBlock records its offset
// and the signed flag. The outcome is left in error_; an error already there skips the check.
void ArchiveEngine::runSignatureCheck() {
    if (!signature_.present || error_) return;
    // Headers that say "signed" with no signature block: the block was cut off.
    if (!signature_.blockSeen) {
        if (!extractOptions_.ignoreSignatureMismatch && !extractOptions_.keepBrokenFiles)
            error_ = kErrSignatureMismatch;
        return;
    }
    if (!verifier_) {
        error_ = kErrNoMemory;
        return;
    }
    SignatureCheckLink link;
    EntryDecodeState& state = pass_.state();
    link.engine = this;
    link.state = &state;
    link.callbacks = &callbacks_;
    link.headersEncrypted = layout_.headersEncrypted();
    link.archivePassword = passwords_.archive();
    link.signatureDigest = &compressionOptions_.signatureDigest;
    link.rootKey = rootKey_.key();
    // The check borrows the pass's decode state, so the two sizes changed for it are saved here
    // and put back whatever the outcome.
    uint64_t savedUnpacked = state.unpackedSize;
    uint64_t savedTotal = state.progressTotal;
    state.unpackedSize = signature_.blockOffset;
    state.progressTotal = 0;
    // Works on a copy, so a failed check leaves the stored result as it was.
    SignatureResult result = signature_.result;
    if (verifyArchiveSignature(link, volumes_.path(), signature_.blockOffset,
                               static_cast<uint8_t*>(verifier_), &result))
        signature_.result = result;
    state.unpackedSize = savedUnpacked;
    state.progressTotal = savedTotal;
    // Only signature failures are dropped on request; lack of memory, for one, stays in error_.
    if (isSignatureFailure(error_) &&
        (extractOptions_.ignoreSignatureMismatch || extractOptions_.keepBrokenFiles))
        error_ = 0;
}

}  // namespace zbx

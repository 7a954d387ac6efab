/*
 * Moves RSA key pairs between memory and their files, and applies the private key to data in
 * padded blocks. The save functions build a file image and pass it to writeNewFile, which refuses
 * an existing path. The load functions go through readWholeFile, whose exact size check keeps the
 * fixed offsets used afterwards in bounds. savePrivateKey and loadPrivateKey wipe the image once
 * they have used it.
 */
#include "writer/crypto_keys.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "crypto/password_cipher.h"
#include "writer/owner_only_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zbx {
namespace {

// Eight characters with no terminating zero, so it is copied and compared by count, not as a C
// string.
constexpr char kPrivateMagic[8] = {'Z', 'B', 'X', 'P', 'R', 'I', 'V', '1'};
}  // namespace

// Each copy of a key pair wipes its own private parts when it goes out of scope.
RsaKeyPair::~RsaKeyPair() {
    wipe();
}

void RsaKeyPair::wipe() {
    secureWipe(d.data(), d.size());
    secureWipe(p.data(), p.size());
    secureWipe(q.data(), q.size());
}

// Each block is 00 01, a run of FF, 00, then the data at the very end. A room of 117 leaves 11
// bytes for the padding, so a full piece still has eight FF bytes. For example, 300 bytes are cut
// into 117, 117 and 66 and give 384 bytes. Empty data gives empty output and true; after a failure
// out may hold the earlier pieces.
bool rsaPrivateEncryptPieces(const RsaKeyPair& key, const std::vector<uint8_t>& data,
                             std::vector<uint8_t>& out, std::string& error) {
    const size_t k = 128, room = k - 11;
    out.clear();
    for (size_t at = 0; at < data.size(); at += room) {
        size_t size = std::min(room, data.size() - at);
        uint8_t block[128];
        memset(block, 0xFF, sizeof block);
        // The leading zero keeps the block, read as a big-endian number, below a 1024-bit modulus.
        block[0] = 0x00;
        block[1] = 0x01;
        // This zero ends the padding: for 68 bytes of data it sits at index 59 and the data starts
        // at 60.
        block[k - size - 1] = 0x00;
        memcpy(block + k - size, data.data() + at, size);
        uint8_t piece[128];
        bool ok = rsaPrivateOperation(key, block, piece);
        // The padded copy is wiped before the result is looked at, so the failure path leaves none
        // behind either.
        secureWipe(block, sizeof block);
        if (!ok) {
            error = "the private key does not work";
            return false;
        }
        out.insert(out.end(), piece, piece + 128);
    }
    return true;
}

bool writeNewFile(const std::string& path, const uint8_t* data, size_t size, bool ownerOnly,
                  std::string& error) {
#ifdef _WIN32
    if (ownerOnly) return writeOwnerOnlyFile(path, data, size, error);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = path + ": cannot create (does it exist already?)";
        return false;
    }
    DWORD written = 0;
    bool ok = WriteFile(h, data, DWORD(size), &written, nullptr) && written == size;
    CloseHandle(h);
#else
    // O_EXCL makes the existence check and the creation one step, and the mode is given at
    // creation so that an owner-only file is never open to others, even briefly.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0644);
    if (fd < 0) {
        error = path + ": cannot create (does it exist already?)";
        return false;
    }
    if (ownerOnly) fchmod(fd, 0600);  // whatever the umask says
    size_t done = 0;
    while (done < size) {
        // write may take fewer bytes than asked, so the loop goes on from what was done.
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    bool ok = done == size;
    // close comes first in the expression so that it runs even after a failed write; its own error
    // counts as a write failure.
    ok = (close(fd) == 0) && ok;
#endif
    if (!ok) {
        // The file was created by this call, so removing it harms no older one, and a retry will
        // not stop at the existence check.
        std::remove(path.c_str());
        error = path + ": write failed";
    }
    return ok;
}

namespace {

bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, size_t expected,
                   std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open";
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes.size() != expected) {
        error = path + ": " + std::to_string(bytes.size()) + " bytes, expected " +
                std::to_string(expected);
        return false;
    }
    return true;
}

}  // namespace

bool savePublicKey(const std::string& path, const RsaKeyPair& key, std::string& error) {
    return writeNewFile(path, key.publicKey.data(), key.publicKey.size(), false, error);
}

bool savePrivateKey(const std::string& path, const RsaKeyPair& key, std::string& error) {
    // The order must match the offsets in loadPrivateKey: 8 for the public key, 266 for d, 394 for
    // p, 458 for q, and 522 bytes in all.
    std::vector<uint8_t> file(kPrivateMagic, kPrivateMagic + 8);
    file.insert(file.end(), key.publicKey.begin(), key.publicKey.end());
    file.insert(file.end(), key.d.begin(), key.d.end());
    file.insert(file.end(), key.p.begin(), key.p.end());
    file.insert(file.end(), key.q.begin(), key.q.end());
    bool ok = writeNewFile(path, file.data(), file.size(), true, error);
    secureWipe(file.data(), file.size());
    return ok;
}

bool loadPrivateKey(const std::string& path, RsaKeyPair& key, std::string& error) {
    std::vector<uint8_t> file;
    if (!readWholeFile(path, file, kPrivateKeyFileSize, error)) return false;
    bool ok = memcmp(file.data(), kPrivateMagic, 8) == 0;
    if (ok) {
        memcpy(key.publicKey.data(), file.data() + 8, 258);
        memcpy(key.d.data(), file.data() + 266, 128);
        memcpy(key.p.data(), file.data() + 394, 64);
        memcpy(key.q.data(), file.data() + 458, 64);
        // The bit count is little-endian, so 1024 is stored as 00 04. The key is already filled at
        // this point; a caller must not use it after false.
        ok = (key.publicKey[0] | key.publicKey[1] << 8) == 1024;
    }
    secureWipe(file.data(), file.size());
    if (!ok) error = path + ": not a private key file";
    return ok;
}

bool loadPublicKey(const std::string& path, std::array<uint8_t, 258>& key, std::string& error) {
    std::vector<uint8_t> file;
    if (!readWholeFile(path, file, kPublicKeyFileSize, error)) return false;
    uint32_t bits = file[0] | file[1] << 8;
    // Shorter keys are accepted here, while loadPrivateKey insists on exactly 1024 bits.
    if (bits == 0 || bits > 1024) {
        error = path + ": not a public key file";
        return false;
    }
    memcpy(key.data(), file.data(), 258);
    return true;
}

bool loadCertificate(const std::string& path, std::array<uint8_t, 384>& certificate,
                     std::string& error) {
    std::vector<uint8_t> file;
    if (!readWholeFile(path, file, kCertificateFileSize, error)) return false;
    // Only the size has been checked; readCertificate finds out whether the contents fit a root
    // key.
    memcpy(certificate.data(), file.data(), 384);
    return true;
}

}  // namespace zbx

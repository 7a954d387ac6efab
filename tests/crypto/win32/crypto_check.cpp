// Known answers of the ciphers, digests and the signature check, built as a
// 32-bit Windows program and run under Wine: the stub's own word size.
//   zobrix-crypto-check.exe ROOT.pub SIGNED-SAMPLE   (block at offset 1000)
#include <cstdio>
#include <cstring>

#include "crypto/aes.h"
#include "crypto/aes_encrypt.h"
#include "crypto/aes_hardware.h"
#include "crypto/blowfish.h"
#include "crypto/md5.h"
#include "crypto/sha256.h"
#include "crypto/sha512.h"
#include "crypto/signature_check.h"

namespace {

using namespace zbx;

// Runs fixed inputs through the digests, AES and Blowfish and compares the results with known
// answers, then verifies a signed sample file if its path and a root key are given. Each
// comparison goes through check, which prints a line and counts failures without stopping, so one
// run shows them all. main turns the count into the exit status.
int failures = 0;

void check(const char* name, bool ok) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", name);
    if (!ok) ++failures;
}

// Each snprintf writes two digits and a terminator that the next one overwrites. The buffer allows
// 1 to 129 bytes: 2 * 129 + 1 = 259.
bool hexIs(const uint8_t* bytes, size_t size, const char* hex) {
    char text[260];
    for (size_t i = 0; i < size; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    return std::strcmp(text, hex) == 0;
}

// Stops at the terminator in steps of two, so the text needs an even number of digits and out must
// hold half as many bytes.
void fromHex(const char* hex, uint8_t* out) {
    for (size_t i = 0; hex[2 * i]; ++i) {
        unsigned v = 0;
        std::sscanf(hex + 2 * i, "%2x", &v);
        out[i] = uint8_t(v);
    }
}

class Link final : public EngineLink {
  public:
    EngineError error() const override { return error_; }
    void setError(EngineError code) override { error_ = code; }
    int reportProgress() override { return 1; }
    bool noWrite() const override { return true; }
    FileHandle outputFile() const override { return kInvalidFile; }
    EngineError error_ = 0;
};

void digests() {
    uint8_t d[64];
    md5("message digest", 14, d);
    check("md5", hexIs(d, 16, "f96b697d7cb7938d525a2f31aaf161d0"));
    // Static, because a million bytes would take up nearly all of the usual 1 MB stack of a
    // Windows program.
    static char million[1000000];
    std::memset(million, 'a', sizeof million);
    // A million bytes are exactly 15,625 blocks of 64, so the SHA-256 padding needs a block of its
    // own. SHA-512, with blocks of 128, is left with 64 bytes at the end.
    sha256(million, sizeof million, d);
    check("sha256",
          hexIs(d, 32, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"));
    sha512(million, sizeof million, d);
    check("sha512", hexIs(d, 64,
                          "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff2"
                          "44877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"));
}

void ciphers() {
    const char* keys[] = {"000102030405060708090a0b0c0d0e0f",
                          "000102030405060708090a0b0c0d0e0f1011121314151617",
                          "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"};
    const char* ciphertexts[] = {"69c4e0d86a7b0430d8cdb78070b4c55a",
                                 "dda97ca4864cdfe06eaf70a0ec0d7191",
                                 "8ea2b7ca516745bfeafc49904b496089"};
    for (int i = 0; i < 3; ++i) {
        uint8_t key[32], block[16];
        fromHex(keys[i], key);
        fromHex(ciphertexts[i], block);
        AesDecryptContext decrypt;
        aesDecryptKeyFromBytes(&decrypt, key, uint32_t(std::strlen(keys[i]) / 2));
        aesDecryptBlock(&decrypt, block);
        check("aes decrypt", hexIs(block, 16, "00112233445566778899aabbccddeeff"));
        AesEncryptContext encrypt;
        // Encrypts the block just decrypted, so the result must be the ciphertext again.
        aesEncryptKeySetup(&encrypt, key, uint32_t(std::strlen(keys[i]) / 2));
        aesEncryptBlock(&encrypt, block);
        check("aes encrypt", hexIs(block, 16, ciphertexts[i]));
    }
    // The stub's run-time choice: AES instructions where the processor has
    // them, else the tables; both must give the same bytes over the
    // eight-block groups and the rest.
    uint8_t key[32], fast[16 * 19], table[16 * 19];
    fromHex(keys[2], key);
    for (size_t i = 0; i < sizeof fast; ++i) fast[i] = table[i] = uint8_t(i * 37 + 5);
    AesDecryptContext decrypt;
    // One key context serves both runs, so it has to suit the AES instructions as well as the
    // tables.
    aesDecryptKeyFromBytes(&decrypt, key, 32);
    std::printf("aes instructions: %s\n", aesHardwareReady() ? "yes" : "no");
    aesDecrypt(fast, sizeof fast, &decrypt);
    // The switch is not tied to a context, so it is turned on again right after the table run.
    aesUseCpuExtensions(0);
    aesDecrypt(table, sizeof table, &decrypt);
    aesUseCpuExtensions(1);
    check("aes run-time choice", std::memcmp(fast, table, sizeof fast) == 0);
    BlowfishContext bf;
    uint8_t bfKey[8];
    fromHex("fedcba9876543210", bfKey);
    blowfishSetKey(&bf, bfKey, 8);
    // 0123456789abcdef -> 0aceab0fc6a0a28d, halves stored little-endian.
    uint8_t stored[8] = {0x0f, 0xab, 0xce, 0x0a, 0x8d, 0xa2, 0xa0, 0xc6};
    // The decrypted halves are little-endian too: 0x01234567 is stored as 67 45 23 01.
    blowfishDecrypt(stored, 8, &bf);
    check("blowfish", hexIs(stored, 8, "67452301efcdab89"));
}

// Succeeds only if all size bytes could be read; a longer file is accepted and its rest ignored.
bool readFile(const char* path, uint8_t* out, size_t size) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    size_t got = std::fread(out, 1, size, f);
    std::fclose(f);
    return got == size;
}

void signature(const char* rootPath, const char* samplePath) {
    uint8_t root[kRsaPublicKeySize];
    if (!readFile(rootPath, root, sizeof root)) {
        check("root key readable", false);
        return;
    }
    static uint8_t buffer[65536];
    Link link;
    EntryDecodeState state{};
    HostCallbacks callbacks{};
    uint32_t digest = 0;
    // Headers are not encrypted and there is no password. The link points to root, so the change
    // made to root below takes effect without setting it again.
    SignatureCheckLink sl{&link, &state, &callbacks, 0, nullptr, &digest, root};
    SignatureResult result{};
    int ok = verifyArchiveSignature(sl, samplePath, 1000, buffer, &result);
    check("signature verifies", ok == 1 && result.valid == 1 && digest == 2);
    std::printf("     signer '%s', error %u\n", result.signer, link.error_);
    // A modulus changed in its lowest byte: the pieces no longer open.
    root[129] ^= 0x02;
    Link other;
    sl.engine = &other;
    check("other root key fails",
          verifyArchiveSignature(sl, samplePath, 1000, buffer, &result) == 0 &&
              other.error_ == kErrSignatureUndecodable2);
}

}  // namespace

int main(int argc, char** argv) {
    digests();
    ciphers();
    // Without both arguments the signature check is skipped and does not count as a failure.
    if (argc == 3) signature(argv[1], argv[2]);
    std::printf("%d failure(s)\n", failures);
    return failures ? 1 : 0;
}

#include "writer/crypto_keys.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "crypto/bignum.h"
#include "crypto/password_cipher.h"
#include "writer/crypto_random.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zbx {
namespace {

constexpr char kPrivateMagic[8] = {'Z', 'B', 'X', 'P', 'R', 'I', 'V', '1'};
constexpr uint32_t kPublicExponent = 65537;
constexpr int kPrimeBytes = 64;
constexpr int kMillerRabinRounds = 24;

// Little-endian limbs of arbitrary length (only for the key set-up).
using Limbs = std::vector<uint32_t>;

uint32_t modSmall(const Limbs& a, uint32_t m) {
    uint64_t r = 0;
    for (size_t i = a.size(); i-- > 0;) r = ((r << 32) | a[i]) % m;
    return uint32_t(r);
}

Limbs multiply(const Limbs& a, const Limbs& b) {
    Limbs r(a.size() + b.size(), 0);
    for (size_t i = 0; i < a.size(); ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < b.size(); ++j) {
            uint64_t t = uint64_t(a[i]) * b[j] + r[i + j] + carry;
            r[i + j] = uint32_t(t);
            carry = t >> 32;
        }
        r[i + b.size()] = uint32_t(carry);
    }
    return r;
}

Limbs mulAddSmall(const Limbs& a, uint32_t m, uint32_t add) {
    Limbs r(a.size() + 1, 0);
    uint64_t carry = add;
    for (size_t i = 0; i < a.size(); ++i) {
        uint64_t t = uint64_t(a[i]) * m + carry;
        r[i] = uint32_t(t);
        carry = t >> 32;
    }
    r[a.size()] = uint32_t(carry);
    return r;
}

Limbs divSmall(const Limbs& a, uint32_t m) {
    Limbs q(a.size(), 0);
    uint64_t r = 0;
    for (size_t i = a.size(); i-- > 0;) {
        uint64_t cur = (r << 32) | a[i];
        q[i] = uint32_t(cur / m);
        r = cur % m;
    }
    return q;
}

Limbs fromBytes(const uint8_t* p, size_t n) {
    Limbs r((n + 3) / 4, 0);
    for (size_t i = 0; i < n; ++i) {
        size_t position = n - 1 - i;
        r[position / 4] |= uint32_t(p[i]) << (8 * (position % 4));
    }
    return r;
}

bool toBytes(const Limbs& a, uint8_t* p, size_t n) {
    for (size_t position = n; position < a.size() * 4; ++position) {
        if ((a[position / 4] >> (8 * (position % 4))) & 0xFF) return false;
    }
    for (size_t i = 0; i < n; ++i) {
        size_t position = n - 1 - i;
        p[i] = position / 4 < a.size() ? uint8_t(a[position / 4] >> (8 * (position % 4))) : 0;
    }
    return true;
}

BigNum toBig(const Limbs& a) {
    BigNum b;
    memset(&b, 0, sizeof b);
    for (size_t i = 0; i < a.size() && i < kBigLimbs; ++i) b.limb[i] = a[i];
    return b;
}

uint32_t powMod(uint32_t base, uint32_t exponent, uint32_t m) {
    uint64_t result = 1, b = base % m;
    while (exponent) {
        if (exponent & 1) result = result * b % m;
        b = b * b % m;
        exponent >>= 1;
    }
    return uint32_t(result);
}

const std::vector<uint32_t>& smallPrimes() {
    static std::vector<uint32_t> primes = [] {
        std::vector<uint32_t> out;
        for (uint32_t n = 3; n < 3000; n += 2) {
            bool prime = true;
            for (uint32_t p : out) {
                if (p * p > n) break;
                if (n % p == 0) {
                    prime = false;
                    break;
                }
            }
            if (prime) out.push_back(n);
        }
        return out;
    }();
    return primes;
}

bool millerRabin(const Limbs& candidate, std::string& error) {
    BigNum n = toBig(candidate);
    Montgomery context;
    if (!montgomerySetup(&context, &n)) return false;
    // n - 1 = 2^s * r
    BigNum nMinus1 = n;
    nMinus1.limb[0] -= 1;  // n is odd
    BigNum r = nMinus1;
    uint32_t s = 0;
    while (!bigBit(&r, 0)) {
        for (uint32_t i = 0; i < kBigLimbs; ++i) {
            r.limb[i] = (r.limb[i] >> 1) | (i + 1 < kBigLimbs ? r.limb[i + 1] << 31 : 0);
        }
        ++s;
    }
    BigNum two;
    bigSetSmall(&two, 2);
    BigNum one;
    bigSetSmall(&one, 1);
    for (int round = 0; round < kMillerRabinRounds; ++round) {
        uint8_t random[kPrimeBytes];
        if (!secureRandom(random, sizeof random, error)) return false;
        random[0] &= 0x3F;  // below n, whose top two bits are set
        BigNum a;
        bigFromBytes(&a, random, sizeof random);
        if (bigCompare(&a, &two) < 0) bigSetSmall(&a, 2);
        BigNum x;
        bigModExp(&x, &a, &r, &context);
        if (bigCompare(&x, &one) == 0 || bigCompare(&x, &nMinus1) == 0) continue;
        bool witness = true;
        for (uint32_t i = 1; i < s && witness; ++i) {
            bigModExp(&x, &x, &two, &context);
            if (bigCompare(&x, &nMinus1) == 0) witness = false;
        }
        if (witness) return false;
    }
    return true;
}

bool randomPrime(Limbs& prime, std::string& error) {
    for (int attempt = 0; attempt < 100000; ++attempt) {
        uint8_t bytes[kPrimeBytes];
        if (!secureRandom(bytes, sizeof bytes, error)) return false;
        bytes[0] |= 0xC0;  // the product then has all 1024 bits
        bytes[kPrimeBytes - 1] |= 1;
        Limbs candidate = fromBytes(bytes, sizeof bytes);
        secureWipe(bytes, sizeof bytes);
        if (modSmall(candidate, kPublicExponent) == 1) continue;  // e must not divide p - 1
        bool divisible = false;
        for (uint32_t p : smallPrimes()) {
            if (modSmall(candidate, p) == 0) {
                divisible = true;
                break;
            }
        }
        if (divisible) continue;
        if (millerRabin(candidate, error)) {
            prime = candidate;
            return true;
        }
        if (!error.empty()) return false;
    }
    error = "no prime found";
    return false;
}

bool selfTest(const RsaKeyPair& key, std::string& error) {
    uint8_t message[128], cipher[128], back[128];
    if (!secureRandom(message, sizeof message, error)) return false;
    message[0] = 0;
    if (!rsaPrivateOperation(key, message, cipher)) return false;
    BigNum c, n, e, m;
    bigFromBytes(&c, cipher, 128);
    bigFromBytes(&n, key.publicKey.data() + 2, 128);
    bigFromBytes(&e, key.publicKey.data() + 130, 128);
    Montgomery context;
    if (!montgomerySetup(&context, &n)) return false;
    bigModExp(&m, &c, &e, &context);
    bigToBytes(&m, back, 128);
    return memcmp(message, back, 128) == 0;
}

}  // namespace

RsaKeyPair::~RsaKeyPair() {
    wipe();
}

void RsaKeyPair::wipe() {
    secureWipe(d.data(), d.size());
    secureWipe(p.data(), p.size());
    secureWipe(q.data(), q.size());
}

bool generateKeyPair(RsaKeyPair& key, std::string& error) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        Limbs p, q;
        if (!randomPrime(p, error) || !randomPrime(q, error)) return false;
        if (p == q) continue;
        Limbs n = multiply(p, q);
        Limbs pm = p, qm = q;
        pm[0] -= 1;  // both odd
        qm[0] -= 1;
        Limbs phi = multiply(pm, qm);
        // d = (k * phi + 1) / e with k * phi = -1 (mod e).
        uint32_t r = modSmall(phi, kPublicExponent);
        if (r == 0) continue;
        uint32_t inverse = powMod(r, kPublicExponent - 2, kPublicExponent);
        uint32_t k = (kPublicExponent - inverse) % kPublicExponent;
        Limbs d = divSmall(mulAddSmall(phi, k, 1), kPublicExponent);

        key.publicKey.fill(0);
        key.publicKey[0] = 1024 & 0xFF;
        key.publicKey[1] = 1024 >> 8;
        bool ok = toBytes(n, key.publicKey.data() + 2, 128) && toBytes(d, key.d.data(), 128) &&
                  toBytes(p, key.p.data(), 64) && toBytes(q, key.q.data(), 64);
        key.publicKey[257] = 0x01;
        key.publicKey[256] = 0x00;
        key.publicKey[255] = 0x01;  // 65537
        secureWipe(p.data(), p.size() * 4);
        secureWipe(q.data(), q.size() * 4);
        secureWipe(phi.data(), phi.size() * 4);
        secureWipe(d.data(), d.size() * 4);
        if (ok && (key.publicKey[2] & 0x80) && selfTest(key, error)) return true;
        if (!error.empty()) return false;
    }
    error = "key generation failed";
    return false;
}

bool rsaPrivateOperation(const RsaKeyPair& key, const uint8_t* in128, uint8_t* out128) {
    BigNum c, n, d, m;
    bigFromBytes(&c, in128, 128);
    bigFromBytes(&n, key.publicKey.data() + 2, 128);
    bigFromBytes(&d, key.d.data(), 128);
    Montgomery context;
    if (bigCompare(&c, &n) >= 0 || !montgomerySetup(&context, &n)) return false;
    bigModExp(&m, &c, &d, &context);
    bool ok = bigToBytes(&m, out128, 128);
    secureWipe(&d, sizeof d);
    secureWipe(&c, sizeof c);
    return ok;
}

bool rsaPrivateEncryptPieces(const RsaKeyPair& key, const std::vector<uint8_t>& data,
                             std::vector<uint8_t>& out, std::string& error) {
    const size_t k = 128, room = k - 11;
    out.clear();
    for (size_t at = 0; at < data.size(); at += room) {
        size_t size = std::min(room, data.size() - at);
        uint8_t block[128];
        memset(block, 0xFF, sizeof block);
        block[0] = 0x00;
        block[1] = 0x01;
        block[k - size - 1] = 0x00;
        memcpy(block + k - size, data.data() + at, size);
        uint8_t piece[128];
        bool ok = rsaPrivateOperation(key, block, piece);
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
    (void)ownerOnly;  // the user's profile folders are private by default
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
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0644);
    if (fd < 0) {
        error = path + ": cannot create (does it exist already?)";
        return false;
    }
    if (ownerOnly) fchmod(fd, 0600);  // whatever the umask says
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    bool ok = done == size;
    ok = (close(fd) == 0) && ok;
#endif
    if (!ok) {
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
    memcpy(certificate.data(), file.data(), 384);
    return true;
}

}  // namespace zbx

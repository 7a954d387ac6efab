// Key generation and the private-key operation for the Win32 tool, which
// has no libcrypto: the system's random source and the project's own
// numbers. The exponentiation runs the same steps whatever the key's bits.
#ifdef _WIN32

#include <cstring>

#include "crypto/bignum.h"
#include "crypto/password_cipher.h"
#include "writer/crypto_keys.h"
#include "writer/crypto_random.h"

namespace zbx {
namespace {

// Builds 1024-bit RSA key pairs and applies the private exponent. Key set-up works on Limbs,
// vectors of any length, while primality testing, the self-test and the private operation use the
// fixed-size BigNum with Montgomery arithmetic. generateKeyPair draws two primes, derives d,
// stores everything as byte fields in the RsaKeyPair and accepts it only after a random block
// survives the private and then the public operation. A failure with an empty error text leads to
// another attempt and a filled one ends the work, so callers must pass error in empty.
constexpr uint32_t kPublicExponent = 65537;
constexpr int kPrimeBytes = 64;
constexpr int kMillerRabinRounds = 24;

// Little-endian limbs of arbitrary length (only for the key set-up).
using Limbs = std::vector<uint32_t>;

// Works from the top limb down and keeps the remainder below m, so remainder and next limb fit
// together in 64 bits. For a = {5, 1}, that is 2^32 + 5, and m = 10, the remainder is 1, then
// 4294967301 % 10 = 1.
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
            // Cannot overflow: the largest product plus two largest limbs is (2^32 - 1)^2 + 2 *
            // (2^32 - 1) = 2^64 - 1.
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

// Writes big-endian with zeros on the left. A value too large for n bytes returns false before
// anything is written; the 33-limb d still fits 128 bytes because its top limb is zero.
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

// Odd primes below 3000, built once on the first call by trial division with the primes found so
// far. 2 is left out because randomPrime forces its candidates odd.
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

// False means composite or a failed call; randomPrime tells a failed random source by the error
// text. With n = 13, n - 1 = 12 gives r = 3 and s = 2; base 2 yields 8, then 8 * 8 % 13 = 12 = n -
// 1, so the round passes.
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
        // Base 0 would reject a true prime and base 1 would pass any number, so both become 2.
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
    // The modulus has its top bit set, so a zero first byte keeps the message below it, as
    // rsaPrivateOperation demands.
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
        // 65537 is prime, so r^(e - 2) is the inverse of r modulo e by Fermat. With the small
        // numbers e = 5 and phi = 12: r = 2, inverse = 8 % 5 = 3, k = 2 and d = (2 * 12 + 1) / 5 =
        // 5; indeed 5 * 5 = 25 leaves 1 modulo 12.
        uint32_t inverse = powMod(r, kPublicExponent - 2, kPublicExponent);
        uint32_t k = (kPublicExponent - inverse) % kPublicExponent;
        Limbs d = divSmall(mulAddSmall(phi, k, 1), kPublicExponent);

        key.publicKey.fill(0);
        key.publicKey[0] = 1024 & 0xFF;
        key.publicKey[1] = 1024 >> 8;
        // The public key holds a little-endian bit count in bytes 0 and 1, the big-endian modulus
        // from 2 and the exponent from 130 to 257. The conversion must come before the wipes
        // below, which clear the limbs.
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

// Computes in^d mod n on 128-byte big-endian blocks and refuses an input that is not below the
// modulus. The fixed-step exponentiation serves here because d is secret; selfTest can use
// bigModExp because e is public.
bool rsaPrivateOperation(const RsaKeyPair& key, const uint8_t* in128, uint8_t* out128) {
    BigNum c, n, d, m;
    bigFromBytes(&c, in128, 128);
    bigFromBytes(&n, key.publicKey.data() + 2, 128);
    bigFromBytes(&d, key.d.data(), 128);
    Montgomery context;
    if (bigCompare(&c, &n) >= 0 || !montgomerySetup(&context, &n)) return false;
    bigModExpFixedSteps(&m, &c, &d, &context);
    bool ok = bigToBytes(&m, out128, 128);
    secureWipe(&d, sizeof d);
    secureWipe(&c, sizeof c);
    return ok;
}

}  // namespace zbx

#endif

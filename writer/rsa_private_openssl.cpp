// Key generation and the private-key operation through OpenSSL's libcrypto,
// whose RSA code runs in time independent of the key's bits.
#ifndef _WIN32

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <memory>

#include "writer/crypto_keys.h"

namespace zbx {
namespace {

// Moves RSA keys between the fixed-width byte fields of RsaKeyPair and libcrypto's own objects.
// generateKeyPair lets the library make the key and exports n, d, p and q; rsaPrivateOperation
// goes the other way and rebuilds an EVP_PKEY on each call through toPkey. The deleters tie each
// library object to a unique_ptr, so the early returns release what was allocated, and big numbers
// are cleared as they are freed.
struct BnFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

// The null start value makes the library allocate the number, which the returned Bn then owns. A
// parameter the key does not have gives an empty Bn.
Bn bnParam(const EVP_PKEY* key, const char* name) {
    BIGNUM* value = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &value) != 1) return Bn();
    return Bn(value);
}

Bn bnFrom(const uint8_t* bytes, size_t size) {
    return Bn(BN_bin2bn(bytes, int(size), nullptr));
}

// The key pair as an EVP_PKEY with its CRT values, for the private operation.
Pkey toPkey(const RsaKeyPair& key) {
    Bn n = bnFrom(key.publicKey.data() + 2, 128), e = bnFrom(key.publicKey.data() + 130, 128);
    Bn d = bnFrom(key.d.data(), 128), p = bnFrom(key.p.data(), 64), q = bnFrom(key.q.data(), 64);
    Bn dp(BN_secure_new()), dq(BN_secure_new()), qinv(BN_secure_new()), p1(BN_new()), q1(BN_new());
    std::unique_ptr<BN_CTX, void (*)(BN_CTX*)> bnCtx(BN_CTX_secure_new(), BN_CTX_free);
    if (!n || !e || !d || !p || !q || !dp || !dq || !qinv || !p1 || !q1 || !bnCtx) return Pkey();
    // Set before the inversion below, because BN_mod_inverse looks at this flag to choose a path
    // that does not branch on the secret values.
    BN_set_flags(d.get(), BN_FLG_CONSTTIME);
    BN_set_flags(p.get(), BN_FLG_CONSTTIME);
    BN_set_flags(q.get(), BN_FLG_CONSTTIME);
    // The CRT values are recomputed from d, p and q: dp = d mod (p - 1), dq = d mod (q - 1), qinv
    // = q^-1 mod p. With p = 11, q = 3 and d = 7 they are 7, 1 and 4, since 4 * 3 = 12 leaves 1
    // modulo 11.
    if (!BN_sub(p1.get(), p.get(), BN_value_one()) || !BN_sub(q1.get(), q.get(), BN_value_one()) ||
        !BN_mod(dp.get(), d.get(), p1.get(), bnCtx.get()) ||
        !BN_mod(dq.get(), d.get(), q1.get(), bnCtx.get()) ||
        !BN_mod_inverse(qinv.get(), q.get(), p.get(), bnCtx.get()))
        return Pkey();
    std::unique_ptr<OSSL_PARAM_BLD, void (*)(OSSL_PARAM_BLD*)> build(OSSL_PARAM_BLD_new(),
                                                                     OSSL_PARAM_BLD_free);
    // The builder keeps only references to the numbers, so they must stay alive until
    // OSSL_PARAM_BLD_to_param has copied them.
    if (!build || !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_D, d.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qinv.get()))
        return Pkey();
    std::unique_ptr<OSSL_PARAM, void (*)(OSSL_PARAM*)> params(OSSL_PARAM_BLD_to_param(build.get()),
                                                              OSSL_PARAM_free);
    Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* made = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &made, EVP_PKEY_KEYPAIR, params.get()) != 1)
        return Pkey();
    return Pkey(made);
}

}  // namespace

bool generateKeyPair(RsaKeyPair& key, std::string& error) {
    Ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    Bn e(BN_new());
    EVP_PKEY* made = nullptr;
    // The init call has to precede the two settings, which apply to a key generation in progress.
    // A failure here leaves the caller's key untouched.
    if (!ctx || !e || !BN_set_word(e.get(), 65537) || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 1024) != 1 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()) != 1 ||
        EVP_PKEY_generate(ctx.get(), &made) != 1) {
        error = "key generation failed (libcrypto)";
        return false;
    }
    Pkey pkey(made);
    Bn n = bnParam(pkey.get(), OSSL_PKEY_PARAM_RSA_N),
       d = bnParam(pkey.get(), OSSL_PKEY_PARAM_RSA_D);
    Bn p = bnParam(pkey.get(), OSSL_PKEY_PARAM_RSA_FACTOR1);
    Bn q = bnParam(pkey.get(), OSSL_PKEY_PARAM_RSA_FACTOR2);
    key.publicKey.fill(0);
    key.publicKey[0] = 1024 & 0xFF;
    key.publicKey[1] = 1024 >> 8;
    key.publicKey[255] = 0x01;  // 65537
    key.publicKey[257] = 0x01;
    // The null tests come first so that the size calls get real numbers. BN_bn2binpad fills the
    // field to its full width with leading zeros, so a short d still takes 128 bytes, and it
    // returns the width only on success.
    bool ok = n && d && p && q && BN_num_bits(n.get()) == 1024 && BN_num_bytes(p.get()) <= 64 &&
              BN_num_bytes(q.get()) <= 64 &&
              BN_bn2binpad(n.get(), key.publicKey.data() + 2, 128) == 128 &&
              BN_bn2binpad(d.get(), key.d.data(), 128) == 128 &&
              BN_bn2binpad(p.get(), key.p.data(), 64) == 64 &&
              BN_bn2binpad(q.get(), key.q.data(), 64) == 64;
    if (!ok) {
        // Some fields may already be filled when a later check fails, so no partial key is left
        // behind.
        key.wipe();
        error = "key generation gave an unusable key";
    }
    return ok;
}

// Signing without padding or a digest is the bare in^d mod n. The input must therefore be exactly
// as long as the modulus and below it in value, or the library refuses. length goes in as the room
// in out128 and comes back as the bytes written.
bool rsaPrivateOperation(const RsaKeyPair& key, const uint8_t* in128, uint8_t* out128) {
    Pkey pkey = toPkey(key);
    if (!pkey) return false;
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey.get(), nullptr));
    size_t length = 128;
    return ctx && EVP_PKEY_sign_init(ctx.get()) == 1 &&
           EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) == 1 &&
           EVP_PKEY_sign(ctx.get(), out128, &length, in128, 128) == 1 && length == 128;
}

}  // namespace zbx

#endif

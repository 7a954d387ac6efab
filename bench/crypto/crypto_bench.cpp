// Throughput of SHA-512 (the installer is hashed at every start) and AES
// decryption against OpenSSL in the same run. One row per measurement:
//   name unit ours peer peerValue ratio      (ratio = ours / peer, higher is better)
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

#include "crypto/aes.h"
#include "crypto/aes_hardware.h"
#include "crypto/password_cipher.h"
#include "crypto/sha512.h"

namespace {

// Thread CPU time: other work on a busy machine does not count.
double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Best MB/s of each side over alternating runs, so that both see the same
// machine load.
void compare(size_t bytes, const std::function<void()>& ours, const std::function<void()>& peer,
             double* oursRate, double* peerRate) {
    *oursRate = *peerRate = 0;
    for (int run = 0; run < 21; ++run) {
        for (int side = 0; side < 2; ++side) {
            double start = cpuSeconds();
            (side ? peer : ours)();
            double seconds = cpuSeconds() - start;
            double rate = double(bytes) / 1e6 / seconds;
            double* best = side ? peerRate : oursRate;
            if (rate > *best) *best = rate;
        }
    }
}

// One row of bench/run (JSON lines; see bench/README.md).
void row(const char* name, double ours, const char* peer, double peerValue) {
    std::printf(
        "{\"name\": \"%s\", \"unit\": \"MB/s, higher is better\", \"ours\": %.1f, "
        "\"peer\": \"%s\", \"peerValue\": %.1f, \"ratio\": %.3f}\n",
        name, ours, peer, peerValue, ours / peerValue);
}

}  // namespace

int main() {
    const size_t size = 16u << 20;
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = uint8_t(i * 2654435761u >> 13);
    uint8_t digest[64];
    volatile uint8_t sink = 0;

    double ours = 0, peer = 0;
    // One row per SHA-512 path: 1 the run-time choice, 0 the plain code (what
    // processors without BMI2 run), 2 AVX2 without AVX-512.
    auto sha512Row = [&](const char* name, int extensions) {
        zbx::sha512UseCpuExtensions(extensions);
        compare(
            size,
            [&] {
                zbx::sha512(data.data(), size, digest);
                sink = sink ^ digest[0];
            },
            [&] {
                unsigned n = 0;
                EVP_Digest(data.data(), size, digest, &n, EVP_sha512(), nullptr);
                sink = sink ^ digest[0];
            },
            &ours, &peer);
        zbx::sha512UseCpuExtensions(1);
        row(name, ours, "openssl", peer);
    };
    sha512Row("sha512", 1);
    sha512Row("sha512_portable", 0);
    sha512Row("sha512_avx2", 2);

    const char* password = "benchmark password";
    // The run-time choice, then the table code alone (processors without AES
    // instructions).
    struct Kind {
        const char* name;
        int type;
        const EVP_CIPHER* cipher;
        int extensions;
    } kinds[] = {{"aes128_decrypt", 1, EVP_aes_128_ecb(), 1},
                 {"aes256_decrypt", 2, EVP_aes_256_ecb(), 1},
                 {"aes128_decrypt_portable", 1, EVP_aes_128_ecb(), 0},
                 {"aes256_decrypt_portable", 2, EVP_aes_256_ecb(), 0}};
    for (const Kind& k : kinds) {
        zbx::aesUseCpuExtensions(k.extensions);
        zbx::AesDecryptContext context;
        zbx::aesKeySetup(&context, password, uint32_t(strlen(password)), k.type);
        uint8_t key[32] = {0};
        std::vector<uint8_t> buffer = data;
        // The engine decrypts 16 KiB fillings in place; so do both sides.
        const size_t chunk = 16384;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_DecryptInit_ex(ctx, k.cipher, nullptr, key, nullptr);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        double mine = 0, theirs = 0;
        compare(
            size,
            [&] {
                for (size_t at = 0; at < size; at += chunk)
                    zbx::aesDecrypt(buffer.data() + at, uint32_t(chunk), &context);
                sink = sink ^ buffer[0];
            },
            [&] {
                int n = 0;
                for (size_t at = 0; at < size; at += chunk)
                    EVP_DecryptUpdate(ctx, buffer.data() + at, &n, buffer.data() + at, int(chunk));
                sink = sink ^ buffer[0];
            },
            &mine, &theirs);
        EVP_CIPHER_CTX_free(ctx);
        row(k.name, mine, "openssl", theirs);
    }
    zbx::aesUseCpuExtensions(1);
    return 0;
}

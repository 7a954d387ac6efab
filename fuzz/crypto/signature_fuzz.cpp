// The signature check on arbitrary files. Input: one option byte (bit 0
// headers encrypted with the password "fuzz", bit 1 check against the
// built-in root key instead of the next 258 bytes), then the file; the
// block is taken at the file's end (520 plain bytes, or 522 + padding when
// encrypted, the two bytes before it giving m).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "crypto/signature_check.h"

namespace {

class Link final : public zbx::EngineLink {
  public:
    zbx::EngineError error() const override { return error_; }
    void setError(zbx::EngineError code) override { error_ = code; }
    int reportProgress() override { return 1; }
    bool noWrite() const override { return true; }
    zbx::FileHandle outputFile() const override { return zbx::kInvalidFile; }
    zbx::EngineError error_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t options = data[0];
    ++data;
    --size;
    const uint8_t* rootKey = zbx::builtInRootKey();
    if (!(options & 2)) {
        if (size < zbx::kRsaPublicKeySize) return 0;
        rootKey = data;
        data += zbx::kRsaPublicKeySize;
        size -= zbx::kRsaPublicKeySize;
    }
    static char path[64];
    if (!path[0]) std::snprintf(path, sizeof path, "/tmp/zobrix_fuzz_signature_%d", int(getpid()));
    FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    uint64_t blockOffset = size > 520 ? size - 520 : 0;
    if ((options & 1) && size >= 2) {
        // m is read at the offset; try the block as the file's last bytes.
        blockOffset = size > 522 ? size - 522 : 0;
    }
    static std::vector<uint8_t> buffer(65536);
    Link link;
    zbx::EntryDecodeState state{};
    zbx::HostCallbacks callbacks{};
    uint32_t digest = options >> 4;  // any previous choice, valid or not
    zbx::SignatureCheckLink check{&link,  &state,  &callbacks, uint32_t(options & 1),
                                  "fuzz", &digest, rootKey};
    zbx::SignatureResult result;
    std::memset(&result, 0, sizeof result);
    int ok = zbx::verifyArchiveSignature(check, path, blockOffset, buffer.data(), &result);
    if (ok && (!result.valid || std::memchr(result.signer, 0, sizeof result.signer) == nullptr)) {
        __builtin_trap();
    }
    if (!ok && link.error_ == 0) __builtin_trap();
    return 0;
}

/*
 * Fills the writer's two encryption hooks with closures. Each password becomes a key schedule
 * once, held by a shared pointer the closure captures, so the schedule lives as long as a copy of
 * the hook does and is wiped with the last one. The entry hook hands out a new cipher with its own
 * AES context for each entry, while the header hook encrypts headers in place with the one
 * Blowfish context.
 */
#include "writer/crypto_writer.h"

#include <memory>

#include "common/engine_types.h"
#include "crypto/aes_encrypt.h"
#include "crypto/blowfish.h"
#include "crypto/md5.h"
#include "crypto/password_cipher.h"
#include "crypto/sha256.h"

namespace zbx {
namespace {

// Key schedules live as long as the hooks and are wiped when released.
template <typename T>
std::shared_ptr<T> makeWipedShared() {
    // The deleter wipes just the object's own bytes, so T must hold its key material inline, not
    // behind pointers.
    return std::shared_ptr<T>(new T(), [](T* p) {
        secureWipe(p, sizeof *p);
        delete p;
    });
}

class AesEntryCipher final : public EntryCipher {
  public:
    explicit AesEntryCipher(const AesEncryptContext& context) : context_(context) {}
    ~AesEntryCipher() override { secureWipe(&context_, sizeof context_); }
    void encrypt(uint8_t* data, size_t size) override {
        // Whole blocks; the writer pads the last chunk to 16 bytes.
        aesEncrypt(data, uint32_t(size & ~size_t(15)), &context_);
    }

  private:
    // A private copy, so whatever encrypting changes in the context cannot carry over into another
    // entry.
    AesEncryptContext context_;
};

}  // namespace

bool parseEntryEncryption(const std::string& name, EntryEncryption& kind) {
    if (name == "aes128") {
        kind = EntryEncryption::kAes128;
    } else if (name == "aes256") {
        kind = EntryEncryption::kAes256;
    } else if (name == "none") {
        kind = EntryEncryption::kNone;
    } else {
        return false;
    }
    return true;
}

bool setWriterEncryption(WriterCrypto& crypto, EntryEncryption kind,
                         const std::string& filePassword, const std::string* headerPassword,
                         std::string& error) {
    // Both lengths are checked before a hook is set, so a refusal leaves crypto as it was.
    const size_t limit = kPathSize - 1;
    if (filePassword.size() > limit || (headerPassword && headerPassword->size() > limit)) {
        error = "passwords can have at most " + std::to_string(limit) + " bytes";
        return false;
    }
    if (kind != EntryEncryption::kNone) {
        // The key is derived once; entries differ only in their data.
        uint8_t key[32] = {0};
        uint32_t keyBytes = 16;
        if (kind == EntryEncryption::kAes128) {
            md5(filePassword.data(), filePassword.size(), key);
        } else {
            keyBytes = 32;
            if (!filePassword.empty()) sha256(filePassword.data(), filePassword.size(), key);
        }
        auto context = makeWipedShared<AesEncryptContext>();
        aesEncryptKeySetup(context.get(), key, keyBytes);
        // The schedule now holds all that encrypting needs, so the raw key need not stay on the
        // stack.
        secureWipe(key, sizeof key);
        const uint32_t flag = kind == EntryEncryption::kAes128 ? 0x0002 : 0x1000;
        crypto.entryCipher = [context, flag](const std::string&, uint32_t& headerFlag,
                                             std::string&) -> std::unique_ptr<EntryCipher> {
            headerFlag = flag;
            return std::make_unique<AesEntryCipher>(*context);
        };
    }
    if (headerPassword) {
        auto context = makeWipedShared<BlowfishContext>();
        blowfishKeyFromPassword(context.get(), headerPassword->data(),
                                uint32_t(headerPassword->size()));
        crypto.encryptHeader = [context](std::vector<uint8_t>& header, std::string&) {
            // Blowfish works on 8-byte blocks, so the header grows with zeros to the next
            // multiple: 13 bytes become 16, and 16 stay 16.
            header.resize((header.size() + 7) & ~size_t(7), 0);
            blowfishEncrypt(header.data(), uint32_t(header.size()), context.get());
            return true;
        };
    }
    return true;
}

}  // namespace zbx

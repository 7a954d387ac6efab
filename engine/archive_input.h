// Reader of an entry's packed bytes: stays within the entry's packed size,
// follows a split entry into the next volume and decrypts what it reads.
#pragma once

#include <cstdint>

#include "common/engine_link.h"
#include "common/engine_types.h"
#include "crypto/password_cipher.h"
#include "decoders/bit_input.h"

namespace zbx {

// The engine's side of an entry whose data goes on in further volumes.
class PartSupplier {
  public:
    virtual FileHandle partFile() const = 0;
    // The cipher in force: 0 none, 1 or 2 AES (anything else is refused).
    virtual uint32_t partCipher() const = 0;
    // 1 with the next volume's part open at its data, its packed size in the
    // decode state and `continues` saying whether a further part follows;
    // 0 with the engine's error set.
    virtual int openNextPart(uint32_t* continues) = 0;
    virtual void failPart(EngineError code) = 0;

  protected:
    ~PartSupplier() = default;
};

class ArchiveInput final : public PackedSource {
  public:
    ArchiveInput(EntryDecodeState& state, PartSupplier& parts)
        : state_(state), parts_(parts), bits_(this) {}
    ~ArchiveInput() { secureWipe(&cipher_, sizeof cipher_); }
    ArchiveInput(const ArchiveInput&) = delete;
    ArchiveInput& operator=(const ArchiveInput&) = delete;

    // 0..n bytes, or -1 when a needed next volume cannot be opened.
    int32_t read(uint8_t* buffer, uint32_t n) override;
    // 1 ready to decrypt with cipher `kind` (1 or 2), 0 when the key cannot be made.
    int setKey(uint32_t kind, const char* password);
    // The entry goes on in a further volume.
    uint32_t continues() const { return continues_; }
    void setContinues(uint32_t continues) { continues_ = continues; }
    // The file ended inside the packed data of the entry in work.
    uint32_t cutShort() const { return cutShort_; }
    void clearCutShort() { cutShort_ = 0; }

    BitInput& bits() { return bits_; }

  private:
    void decrypt(uint8_t* buffer, uint32_t n);

    EntryDecodeState& state_;
    PartSupplier& parts_;
    BitInput bits_;
    AesDecryptContext cipher_ = {};
    uint32_t continues_ = 0;
    uint32_t cutShort_ = 0;
};

}  // namespace zbx

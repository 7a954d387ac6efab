// Reader of an entry's packed bytes: stays within the entry's packed size,
// follows a split entry into the next volume and decrypts what it reads.
#pragma once

#include <cstdint>

#include "common/engine_link.h"
#include "common/engine_types.h"
#include "crypto/password_cipher.h"
#include "decoders/bit_input.h"

namespace zbx {

class ArchiveEngine;

class ArchiveInput final : public PackedSource {
  public:
    explicit ArchiveInput(ArchiveEngine* engine) : engine_(engine), bits_(this) {}
    ~ArchiveInput() { secureWipe(&cipher_, sizeof cipher_); }

    // 0..n bytes, or -1 when a needed next volume cannot be opened.
    int32_t read(uint8_t* buffer, uint32_t n) override;
    // 1 ready to decrypt the entry, 0 with the engine's error set.
    int setKey(const FileEntry* entry, int retry);
    // 1 with the engine's archive path naming the next volume.
    int nextVolume(int ask);
    // 1 with the archive file at the next part's data.
    int switchVolumeInEntry();
    // The totals event at the start of a volume.
    void reportVolumeTotals();

    BitInput& bits() { return bits_; }

  private:
    void decrypt(uint8_t* buffer, uint32_t n);

    ArchiveEngine* engine_;
    BitInput bits_;
    AesDecryptContext cipher_ = {};
};

}  // namespace zbx

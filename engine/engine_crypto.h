// The engine's keys and signature state: the passwords the host gave (wiped
// whenever they are forgotten), the signature block of the volume in work
// and the root key its check trusts.
#pragma once

#include <cstdint>

#include "crypto/signature_check.h"
#include "common/engine_types.h"

namespace zbx {

class PasswordStore {
  public:
    PasswordStore() { forget(); }
    PasswordStore(const PasswordStore&) = delete;
    PasswordStore& operator=(const PasswordStore&) = delete;
    ~PasswordStore() { forget(); }

    void forget();
    const char* file() const { return file_; }
    const char* archive() const { return archive_; }
    void setFile(const char* password);
    void setArchive(const char* password);
    // 1 with the host's answer in use for the header blocks; 0 when there is
    // no question to ask or the host declined it.
    int askArchive(const HostCallbacks& callbacks, const char* archiveName);
    // The same for the entries' data.
    int askFile(const HostCallbacks& callbacks, const char* entryName);

  private:
    char fileEntered_[kPathSize];
    char file_[kPathSize];
    char archiveEntered_[kPathSize];
    char archive_[kPathSize];
};

// What the volume's headers said about its signature, and what the check found.
struct SignatureState {
    uint32_t blockSeen = 0;  // the signature block of this volume was met
    uint32_t present = 0;    // a header says the archive is signed
    uint64_t blockOffset = 0;
    SignatureResult result = {};
    void clear() { *this = SignatureState(); }
};

// The key the signature check trusts: the built-in one unless a host set its own.
class RootKey {
  public:
    void set(const uint8_t* key258);
    const uint8_t* key() const;

  private:
    uint8_t key_[kRsaPublicKeySize] = {};
    uint32_t set_ = 0;
};

}  // namespace zbx

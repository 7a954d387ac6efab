// What a built stub trusts: the root key and policy compiled into it, read
// back from the program file so the builder can refuse a signer the stub
// would reject at run time.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace zbx {

struct StubTrust {
    std::array<uint8_t, 258> rootKey{};
    bool requiresSignature = false;
};

// False with error when the file holds no trust record (not a stub of this
// system, or one built before stubs carried it) or holds two that differ.
bool readStubTrust(const std::string& stubPath, StubTrust& trust, std::string& error);

// SHA-256 of the 258-byte key, in hex: how keys are named to users.
std::string rootKeyFingerprint(const uint8_t* key258);

}  // namespace zbx

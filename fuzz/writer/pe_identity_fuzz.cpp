// The installer identity patch on arbitrary stubs and icons: the input is a
// 16-bit icon length, the icon's bytes, then the stub's bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "writer/pe_identity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t iconSize = size_t(data[0] | data[1] << 8);
    if (iconSize > size - 2) iconSize = size - 2;
    zbx::InstallerIdentity identity;
    identity.productName = "Fuzz product";
    identity.productVersion = "1.2.3.4";
    identity.company = "Fuzz company";
    identity.icon.assign(data + 2, data + 2 + iconSize);
    std::vector<uint8_t> stub(data + 2 + iconSize, data + size);
    std::string error;
    zbx::applyInstallerIdentity(stub, identity, error);
    identity.icon.clear();
    zbx::applyInstallerIdentity(stub, identity, error);
    return 0;
}

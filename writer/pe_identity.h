// An installer's own identity in its copy of the Win32 stub: the texts and
// version of the version resource, and the program icon, as Explorer shows
// them. The stub's resources are patched in place: its version texts have a
// fixed room (63 characters) and a new icon must fit the room of the stub's
// own images, so the stub keeps its size and layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zbx {

struct InstallerIdentity {
    std::string productName;     // UTF-8; "" = keep the stub's
    std::string productVersion;  // "1.2" .. "1.2.3.4"; "" = keep
    std::string company;         // UTF-8
    std::string description;     // UTF-8 (FileDescription)
    std::vector<uint8_t> icon;   // an .ico file's bytes; empty = keep
    bool empty() const {
        return productName.empty() && productVersion.empty() && company.empty() &&
               description.empty() && icon.empty();
    }
};

// Sets what `identity` gives; the texts it leaves empty keep the stub's own
// (without the padding blanks). A stub that is no Windows program passes
// unchanged when `identity` is empty. False with `error`: drop the copy then.
bool applyInstallerIdentity(std::vector<uint8_t>& stub, const InstallerIdentity& identity,
                            std::string& error);

}  // namespace zbx

/*
 * Gives the launch tests a private folder that lives as long as its Scratch object, plus helpers
 * to write, read and name files in it.
 */
#include "tests/launch/launch_test_support.h"

#include <unistd.h>

#include <fstream>
#include <random>

#include "platform/platform.h"

namespace zbx::launchtest {

namespace fs = std::filesystem;

Scratch::Scratch() {
    std::random_device random;
    // The process id keeps parallel test programs apart, the random number several Scratch objects
    // of one process.
    root_ = fs::temp_directory_path() /
            ("zobrix-launch-" + std::to_string(getpid()) + "-" + std::to_string(random()));
    fs::create_directories(root_);
}

Scratch::~Scratch() {
    // The error_code overloads report failures here instead of throwing out of a destructor.
    std::error_code ec;
    // Read-only folders left by a test must not stop the clean-up.
    for (auto it = fs::recursive_directory_iterator(root_, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(root_, ec);
}

std::string systemPath(const fs::path& native) {
    char out[4096];
    // A nonzero result means the conversion failed; callers then get an empty string.
    if (platformSystemPath(native.string().c_str(), out, sizeof out)) return std::string();
    return out;
}

void writeFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string readFile(const fs::path& file) {
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace zbx::launchtest

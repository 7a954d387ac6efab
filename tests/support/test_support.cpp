/*
 * Gives the tests real files and captured message boxes. Path helpers turn native paths into the
 * system form through the platform layer, while reading and writing stay on native paths. The hook
 * is a plain function, so it finds its recorder through one global pointer; at most one recorder
 * may be alive at a time.
 */
#include "tests/support/test_support.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/platform.h"

namespace zbx::test {

namespace {
MessageBoxRecorder* activeRecorder = nullptr;

int recordBox(void*, const char* text, const char* caption, uint32_t style) {
    activeRecorder->boxes.push_back({text ? text : "", caption ? caption : "", style});
    return activeRecorder->answer;
}
}  // namespace

ScratchFolder::ScratchFolder() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/zbx-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp writes the chosen name over the trailing X's, so it needs a writable,
    // zero-terminated buffer.
    buffer.push_back(0);
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    native_ = buffer.data();
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    // Read-only files inside must not stop the clean-up.
    for (auto& e : std::filesystem::recursive_directory_iterator(native_, ec))
        if (!e.is_symlink()) chmod(e.path().c_str(), 0700);
    std::filesystem::remove_all(native_, ec);
}

std::string ScratchFolder::path(const std::string& name) const {
    return systemPath(name.empty() ? native_ : nativeChild(name));
}

std::string systemPath(const std::string& native) {
    char out[4096];
    platformSystemPath(native.c_str(), out, sizeof(out));
    return out;
}

void writeBytes(const std::string& native, const std::string& bytes) {
    std::ofstream f(native, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readBytes(const std::string& native) {
    std::ifstream f(native, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened yields an empty string, not an error.
    s << f.rdbuf();
    return s.str();
}

std::string sourceFile(const std::string& relative) {
    return readBytes(std::string(ZOBRIX_SOURCE_DIR) + "/" + relative);
}

MessageBoxRecorder::MessageBoxRecorder(int answer) : answer(answer) {
    // Set before the hook is installed, since recordBox uses the pointer unchecked; the destructor
    // undoes both in reverse.
    activeRecorder = this;
    platformSetMessageBoxHook(recordBox);
}

MessageBoxRecorder::~MessageBoxRecorder() {
    platformSetMessageBoxHook(nullptr);
    activeRecorder = nullptr;
}

}  // namespace zbx::test

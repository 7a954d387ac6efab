/*
 * Cross-checks the settings against each other and against what is known of the archive, stopping
 * at the first conflict. Mode, run parameters and password come first; then both programs are
 * looked up among the stored names. Each side of that lookup is brought to one path form before
 * comparison.
 */
#include "writer/sfx_run_checks.h"

#include <algorithm>
#include <cctype>

namespace zbx {
namespace {

// The program as the stub starts it: relative to the temporary folder, with
// either slash, "." steps dropped.
std::string storedForm(const std::string& program) {
    // Turns ./bin//setup.exe into bin\setup.exe. A ".." step is kept as it stands.
    std::string out;
    size_t start = 0;
    std::string path = program;
    std::replace(path.begin(), path.end(), '/', '\\');
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") out += (out.empty() ? "" : "\\") + part;
        start = end + 1;
    }
    return out;
}

// Case is folded byte by byte, so lengths must already agree.
bool sameName(const std::string& a, const std::string& b, bool ignoreCase) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (ignoreCase) {
            x = static_cast<char>(std::tolower(static_cast<unsigned char>(x)));
            y = static_cast<char>(std::tolower(static_cast<unsigned char>(y)));
        }
        if (x != y) return false;
    }
    return true;
}

bool inArchive(const char* field, const std::string& command, const SfxArchiveFacts& facts,
               std::string& error) {
    // Run parameters after the first '|' are not part of the file name; without one the whole
    // command is taken.
    std::string program = command.substr(0, command.find('|'));
    // Unknown names cannot disprove anything, and an empty wait program is legitimate, so both
    // pass.
    if (!facts.namesKnown || program.empty()) return true;
    std::string wanted = storedForm(program);
    for (const std::string& name : facts.fileNames) {
        if (sameName(storedForm(name), wanted, facts.windowsNames)) return true;
    }
    error = std::string(field) + " '" + program +
            "' is not a file of the archive; the installer could not start or wait for it";
    return false;
}

}  // namespace

bool checkSfxRunSettings(const SfxSettings& s, const SfxArchiveFacts& facts, std::string& error) {
    if (s.mode != 0 && s.mode != 2) {
        error = "mode " + std::to_string(s.mode) +
                " is outside its range: 0 (extract to a folder) or 2 (installation)";
        return false;
    }
    if (s.mode != 2 && s.runCommand.find('|') != std::string::npos) {
        error = "runCommand '" + s.runCommand + "' has run parameters, which the installer " +
                "splits off only in mode 2 (mode is " + std::to_string(s.mode) + ")";
        return false;
    }
    if (s.silent && facts.needsPassword) {
        error =
            "silent is set but the archive needs a password: a silent installer "
            "cannot ask for one";
        return false;
    }
    // runCommand is checked first, so its message wins when both programs are absent.
    return inArchive("runCommand", s.runCommand, facts, error) &&
           inArchive("waitProgram", s.waitProgram, facts, error);
}

}  // namespace zbx

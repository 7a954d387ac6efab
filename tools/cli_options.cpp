/*
 * Registers the options that several commands share on a CLI11 command, and parses sizes with a
 * suffix. Password, key and signature options end up in the caller's CommonOptions, while the
 * quiet, verbose and JSON flags change the settings behind output(). The bindings keep references
 * to the CommonOptions passed in, so that object must live until parsing is over.
 */
#include "tools/cli_options.h"

#include <cstdlib>

namespace zbx::tool {

void addCommonOptions(CLI::App& command, CommonOptions& o) {
    command
        .add_option_function<std::string>(
            "-p,--password",
            [&o](const std::string& v) {
                o.password = argumentToAnsi(v);
                // A separate flag tells an empty password from none at all, and runCreate relies
                // on that to refuse an empty one.
                o.havePassword = true;
            },
            "password of the entries (also of the headers unless --header-password)")
        ->type_name("PASS");
    command
        .add_option_function<std::string>(
            "--password-file",
            [&o](const std::string& file) {
                std::string error;
                // The exception makes CLI11 treat an unreadable file as a bad argument, so the
                // command's own callback does not run.
                if (!readPasswordFile(file, o.password, error)) throw CLI::ValidationError(error);
                o.havePassword = true;
            },
            "read the password from the first line of FILE (- reads standard input)")
        ->type_name("FILE");
    command
        .add_option_function<std::string>(
            "--header-password",
            [&o](const std::string& v) {
                o.headerPassword = argumentToAnsi(v);
                o.haveHeaderPassword = true;
            },
            "password of encrypted headers when it differs from -p")
        ->type_name("PASS");
    command.add_option("--root-key", o.rootKeyFile, "trust this 258-byte root public key")
        ->type_name("FILE");
    command.add_flag("--ignore-signature", o.ignoreSignature,
                     "go on when the signature does not match");
    command.add_flag("--require-signature", o.requireSignature,
                     "refuse an archive without a valid signature");
}

void addOutputOptions(CLI::App& command) {
    command.add_flag_callback(
        "-q,--quiet", [] { output().quiet = true; }, "print errors and warnings only");
    command.add_flag_callback(
        "-v,--verbose", [] { output().verbose = true; }, "print every entry as it is processed");
}

void addJsonOption(CLI::App& command) {
    command.add_flag_callback(
        "--json", [] { output().json = true; },
        "results as JSON on stdout, errors as JSON objects on stderr");
}

bool parseSize(const std::string& text, uint64_t& out) {
    // strtoull would accept leading blanks and a sign, turning "-1" into a huge number, so the
    // first character must be a digit.
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    std::string suffix(end);
    uint64_t scale = 1;
    if (suffix == "k" || suffix == "K")
        scale = 1024;
    else if (suffix == "m" || suffix == "M")
        scale = 1024 * 1024;
    else if (suffix == "g" || suffix == "G")
        scale = 1024ull * 1024 * 1024;
    else if (!suffix.empty())
        return false;
    // Tested by division, before the product could wrap: 17179869184g is 2 to the power 64 and
    // would become 0. On each false return, out keeps its old value.
    if (v > UINT64_MAX / scale) return false;
    out = uint64_t(v) * scale;
    return true;
}

}  // namespace zbx::tool

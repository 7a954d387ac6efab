// Options shared by several commands, on the CLI11 parser. A command adds
// its own options with one add_option/add_flag line each.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "tools/tool_common.h"

namespace zbx::tool {

// -p/--password, --password-file, --header-password, --root-key, --ignore-signature,
// --require-signature.
void addCommonOptions(CLI::App& command, CommonOptions& options);
// -q/--quiet and -v/--verbose (the main program has them too).
void addOutputOptions(CLI::App& command);
// --json (results on stdout, errors as JSON objects on stderr).
void addJsonOption(CLI::App& command);

// "64k", "8m", "1g", plain bytes; false when malformed.
bool parseSize(const std::string& text, uint64_t& out);

}  // namespace zbx::tool

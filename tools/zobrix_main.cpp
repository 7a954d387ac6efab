// The zobrix tool: lists, tests, extracts and creates archives (also inside
// self-extractors: any file with an archive in its first 256 KiB), builds
// self-extractors and makes signing keys.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <string>

#include "tool_version.h"
#include "tools/cli_options.h"
#include "tools/command_table.h"
#include "tools/tool_common.h"

namespace {

const char kExitStatuses[] =
    "Exit status:\n"
    "  0  success\n"
    "  1  finished, but not everything was done: a mask matched nothing, an existing\n"
    "     file was kept (no terminal to ask, no -y), or building an installer or a\n"
    "     key failed\n"
    "  2  usage error: the command line is wrong, nothing was done\n"
    "  3  no archive found          4  damaged data, CRC or unknown method\n"
    "  5  a file cannot be opened or created\n"
    "  6  a write was short         7  out of memory\n"
    "  8  other engine errors (wrong password, signature, invalid argument)\n"
    "  9  cancelled (a question could not be answered)\n"
    "Environment: ZOBRIX_STUB_WIN32, ZOBRIX_STUB_LINUX, ZOBRIX_LANGUAGES (see zobrix sfx\n"
    "--help), SOURCE_DATE_EPOCH.\n";

std::string versionText() {
    std::string text = std::string("zobrix ") + ZOBRIX_TOOL_VERSION;
    if (*ZOBRIX_TOOL_GIT_DESCRIPTION) text += std::string(" (") + ZOBRIX_TOOL_GIT_DESCRIPTION + ")";
    return text;
}

bool isCommandName(const char* word) {
    for (const zbx::tool::Command* c = zbx::tool::kCommands; c->name; ++c)
        if (!std::strcmp(word, c->name) || (*c->alias && !std::strcmp(word, c->alias))) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zbx::tool;
    // Errors of the parse itself follow --json too.
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--json")) output().json = true;

    CLI::App program("zobrix: self-extracting installers and their archives", "zobrix");
    program.footer(kExitStatuses);
    program.set_version_flag("-V,--version", versionText(), "print the version and exit");
    program.require_subcommand(1);
    // An option given twice: the last one counts, as before (lists take all).
    program.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    program.fallthrough();
    addOutputOptions(program);
    int status = 0;
    for (const Command* c = kCommands; c->name; ++c) c->add(program, status);

    if (argc >= 2 && argv[1][0] != '-' && !isCommandName(argv[1]))
        return badUsage(std::string("unknown command ") + argv[1]);
    try {
        program.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // Help of the program, or of the command named before --help.
        std::fputs(program.help().c_str(), stdout);
        return 0;
    } catch (const CLI::CallForVersion&) {
        std::printf("%s\n", versionText().c_str());
        return 0;
    } catch (const CLI::ParseError& e) {
        if (argc < 2) std::fputs(program.help().c_str(), stderr);
        return badUsage(e.what());
    }
    return status;
}

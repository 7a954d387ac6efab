// The zobrix tool: lists, tests, extracts and creates archives (also inside
// self-extractors: any file with an archive in its first 256 KiB).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/command_table.h"

namespace {

void usage() {
    std::fputs("usage: zobrix COMMAND ...\n", stderr);
    for (const zbx::tool::Command* c = zbx::tool::kCommands; c->name; ++c)
        std::fprintf(stderr, "  %s%s%s%s  %s\n", c->name, *c->alias ? " (" : "", c->alias,
                     *c->alias ? ")" : "", c->summary);
    std::fputs(
        "options of every command: -p/--password PASS, --password-file FILE,\n"
        "  --header-password PASS, --root-key FILE, --ignore-signature,\n"
        "  --require-signature (x, t, l: refuse an archive without a valid signature)\n",
        stderr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        usage();
        return argc < 2 ? 8 : 0;
    }
    std::string name = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    for (const zbx::tool::Command* c = zbx::tool::kCommands; c->name; ++c)
        if (name == c->name || (*c->alias && name == c->alias)) return c->run(args);
    std::fprintf(stderr, "zobrix: unknown command %s\n", name.c_str());
    usage();
    return 8;
}

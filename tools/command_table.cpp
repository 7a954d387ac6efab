#include "tools/command_table.h"

namespace zbx::tool {

// One line per command.
const Command kCommands[] = {
    {"list", "l", listCommand, "list ARCHIVE [MASK...] [--exclude MASK] [--json]"},
    {"test", "t", testCommand, "test ARCHIVE"},
    {"extract", "x", extractCommand, "extract ARCHIVE [MASK...] [--exclude MASK] [-o DIR] [-y]"},
    {"create", "a", createCommand,
     "create ARCHIVE PATH... [-m METHOD] [-0..-9] [--solid] [--volume-size SIZE] [--comment TEXT]"},
    {"sfx", "", sfxCommand, "sfx -o OUTPUT [--stub win32|linux|PATH] [--config FILE] [--language de|en|FILE] ARCHIVE-or-PATH..."},
    {"keygen", "", keygenCommand, "keygen NAME  (new RSA key pair NAME.pub, NAME.key)"},
    {"certify", "", certifyCommand, "certify --root ROOT.key --signer SIGNER.pub --name NAME -o CERT"},
    {"stub-info", "", stubInfoCommand, "stub-info STUB [--root-key FILE]  (the root a stub trusts)"},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace zbx::tool

#include "tools/command_table.h"

namespace zbx::tool {

// One line per command.
const Command kCommands[] = {
    {"list", "l", addListCommand},       {"test", "t", addTestCommand},
    {"extract", "x", addExtractCommand}, {"create", "a", addCreateCommand},
    {"sfx", "", addSfxCommand},          {"keygen", "", addKeygenCommand},
    {"certify", "", addCertifyCommand},  {"stub-info", "", addStubInfoCommand},
    {nullptr, nullptr, nullptr},
};

}  // namespace zbx::tool

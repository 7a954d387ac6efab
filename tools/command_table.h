// The commands of the zobrix tool. Each command lives in its own file
// (cmd_<name>.cpp) and has one line in command_table.cpp.
#pragma once

#include <string>
#include <vector>

namespace zbx::tool {

// Runs a command with the arguments after its name; returns the exit status.
using CommandMain = int (*)(const std::vector<std::string>& args);

struct Command {
    const char* name;
    const char* alias;  // "" when none
    CommandMain run;
    const char* summary;  // one line for the usage text
};

// The table, ended by an entry with a null name.
extern const Command kCommands[];

int listCommand(const std::vector<std::string>& args);
int testCommand(const std::vector<std::string>& args);
int extractCommand(const std::vector<std::string>& args);
int createCommand(const std::vector<std::string>& args);
int keygenCommand(const std::vector<std::string>& args);
int certifyCommand(const std::vector<std::string>& args);
int sfxCommand(const std::vector<std::string>& args);
int stubInfoCommand(const std::vector<std::string>& args);

}  // namespace zbx::tool

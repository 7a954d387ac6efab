// The commands of the zobrix tool. Each command lives in its own file
// (cmd_<name>.cpp): a request record, the options that fill it (one line
// each) and the function that runs it; it has one line in command_table.cpp.
#pragma once

namespace CLI {
class App;
}

namespace zbx::tool {

// Adds the command to the program's parser; running it sets `status`.
using AddCommand = void (*)(CLI::App& program, int& status);

struct Command {
    const char* name;
    const char* alias;  // "" when none
    AddCommand add;
};

// The table, ended by an entry with a null name.
extern const Command kCommands[];

void addListCommand(CLI::App& program, int& status);
void addTestCommand(CLI::App& program, int& status);
void addExtractCommand(CLI::App& program, int& status);
void addCreateCommand(CLI::App& program, int& status);
void addSfxCommand(CLI::App& program, int& status);
void addKeygenCommand(CLI::App& program, int& status);
void addCertifyCommand(CLI::App& program, int& status);
void addStubInfoCommand(CLI::App& program, int& status);

}  // namespace zbx::tool

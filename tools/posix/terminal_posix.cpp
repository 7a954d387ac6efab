// Terminal questions on POSIX: the standard input when it is a terminal.
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "tools/tool_common.h"

namespace zbx::tool {

bool stdinIsTerminal() {
    return isatty(0) == 1;
}
bool stderrIsTerminal() {
    return isatty(2) == 1;
}

// The prompt goes to standard error, leaving standard output to the command's data. An empty line
// returns true with an empty answer; end of input before any byte returns false.
bool askLine(const std::string& prompt, std::string& answer, bool echo) {
    answer.clear();
    if (!stdinIsTerminal()) return false;
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    struct termios saved;
    bool restore = false;
    if (!echo && tcgetattr(0, &saved) == 0) {
        struct termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        restore = tcsetattr(0, TCSAFLUSH, &quiet) == 0;
    }
    bool got = false;
    char c;
    while (read(0, &c, 1) == 1) {
        got = true;
        if (c == '\n') break;
        answer.push_back(c);
    }
    // Echo must come back on, or the shell would stay silent. The user's Enter wasn't shown
    // either, so the newline is written here.
    if (restore) {
        tcsetattr(0, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    }
    return got;
}

}  // namespace zbx::tool

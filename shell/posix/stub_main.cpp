// Entry point of the stub on POSIX. The command line is not used.
#include "shell/startup.h"

int main() {
    return zbx::sfxMain(nullptr);
}

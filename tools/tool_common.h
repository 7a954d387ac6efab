// What the commands of the zobrix tool share: argument parsing, paths,
// terminal questions, the engine's host callbacks, messages and exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/archive_engine.h"

namespace zbx::tool {

// Options every command accepts.
struct CommonOptions {
    std::string password;  // -p / --password / --password-file
    bool havePassword = false;
    std::string headerPassword;  // --header-password
    bool haveHeaderPassword = false;
    std::string rootKeyFile;  // --root-key
    bool ignoreSignature = false;
    bool requireSignature = false;  // --require-signature: unsigned archives are refused
};

// Parses a common option at args[i] (advancing i past its value). 1 taken,
// 0 not a common option, -1 bad (message printed).
int parseCommonOption(const std::vector<std::string>& args, size_t& i, CommonOptions& options);

// Native path (as typed) -> the file layer's system path (absolute).
std::string systemPathOf(const std::string& native);
// System path / ANSI text -> UTF-8 for output.
std::string ansiToUtf8(const char* ansi);
std::string utf8ToAnsi(const std::string& utf8);
// Command-line text (UTF-8 on POSIX, ANSI on Win32) in ANSI and in UTF-8.
std::string argumentToAnsi(const std::string& argument);
std::string argumentToUtf8(const std::string& argument);

// Terminal.
bool stdinIsTerminal();
bool stderrIsTerminal();
// Reads one line from the terminal; false when there is none (or end of input).
bool askLine(const std::string& prompt, std::string& answer, bool echo);

// Prints "zobrix: error CODE: meaning" and returns the exit status for it.
int reportEngineError(EngineError code, const std::string& context = std::string());
int badUsage(const std::string& message);
const char* errorMeaning(EngineError code);

// Host side of one engine run: passwords from the command line first, then
// the terminal; the overwrite and new-medium questions; the progress bar.
class ToolHost {
  public:
    ToolHost(const CommonOptions& options, bool replaceAll);
    ~ToolHost();
    void install(ArchiveEngine& engine);
    // Applies --root-key; false with a message when the file is unusable.
    bool applyRootKey(ArchiveEngine& engine);
    void finishProgress();

    const CommonOptions& options;
    bool replaceAll;
    int filePasswordCalls = 0;
    int archivePasswordCalls = 0;
    // A password from the command line proved wrong and no terminal could
    // give another: the run's 28001 is then reported as 28062.
    bool passwordRetryImpossible = false;
    EngineError passwordError(EngineError engineError) const {
        return engineError == kErrCancelled && passwordRetryImpossible ? kErrWrongPassword
                                                                       : engineError;
    }
    bool progressShown = false;
    std::string currentEntry;
    uint32_t lastPercent = 101;
};

}  // namespace zbx::tool

// What the commands of the zobrix tool share: argument parsing, paths,
// terminal questions, the engine's host callbacks, messages and exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/archive_engine.h"
#include "tools/progress_bar.h"

namespace zbx::tool {

// Exit statuses of the tool's own (the engine's errors map to 3 to 9).
constexpr int kExitIncomplete = 1;  // finished, but not all was done (or a build step failed)
constexpr int kExitUsage = 2;       // the command line is wrong; nothing was done

// How the run reports: set once from the command line.
struct OutputSettings {
    bool quiet = false;    // -q: errors and warnings only
    bool verbose = false;  // -v: every entry as it is processed
    bool json = false;     // --json: results on stdout, errors on stderr as JSON
};
OutputSettings& output();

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

// Reads the first line of a password file ("-" is the standard input);
// false with the reason.
bool readPasswordFile(const std::string& file, std::string& password, std::string& error);

// Native path (as typed) -> the file layer's system path (absolute).
std::string systemPathOf(const std::string& native);
// System path -> the path as the user types it (UTF-8, '/' on POSIX).
std::string nativePathOf(const char* system);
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

// Prints "zobrix: error CODE: meaning: context" (or the JSON object) and
// returns the exit status for it.
int reportEngineError(EngineError code, const std::string& context = std::string());
// Prints a usage error; returns kExitUsage.
int badUsage(const std::string& message);
// One line on stderr ("zobrix: MESSAGE" or {"error":...}); returns `status`.
int reportFailure(const std::string& message, int status, const std::string& file = std::string());
// "zobrix: warning: MESSAGE" (or {"warning":...}) on stderr.
void warn(const std::string& message);
// Informational text on stdout unless -q or --json.
void say(const std::string& line);
const char* errorMeaning(EngineError code);
// The operating system's text for an error number (errno; GetLastError on Win32).
std::string systemErrorText(int number);
int lastSystemError();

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
    // The failure was already reported in full (one line per failure).
    bool failureReported = false;
    // The archive password, not an entry's, was the wrong one.
    bool headerPasswordWrong = false;
    ProgressBar progress;
    uint64_t progressDone() const { return progress.done(); }
    std::string currentEntry;   // UTF-8
    std::string currentTarget;  // UTF-8, the target of the current entry
    // -n: existing files are kept without a question.
    bool skipExisting = false;
    // Files kept because they exist and nobody could be asked.
    std::vector<std::string> keptExisting;
    // Per entry: name, target and the engine's result (test, extract).
    struct EntryResult {
        std::string name, target;
        uint64_t size = 0, packed = 0;
        uint32_t error = 0;
    };
    std::vector<EntryResult> results;
};

}  // namespace zbx::tool

#include "tools/tool_common.h"

#include <cstdio>
#include <cstring>

#include "engine/files/path_helpers.h"
#include "engine/files/shared_helpers.h"
#include "platform/platform.h"
#include "shell/exit_codes.h"

namespace zbx::tool {
namespace {

ToolHost* activeHost = nullptr;

bool readFileText(const std::string& nativePath, std::string& text) {
    std::FILE* f = std::fopen(nativePath.c_str(), "rb");
    if (!f) return false;
    text.clear();
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    return true;
}

// A line of the password file, without its line end.
std::string firstLine(const std::string& text) {
    size_t end = text.find_first_of("\r\n");
    return end == std::string::npos ? text : text.substr(0, end);
}

int askPassword(const char* prompt, const std::string* given, int& calls, char* out272) {
    std::memset(out272, 0, kPathSize);
    ++calls;
    std::string answer;
    if (given && calls == 1) {
        strCopy(out272, kPathSize, given->c_str());  // already ANSI
        return 1;
    }
    if (!askLine(prompt, answer, false)) return 0;
    strCopy(out272, kPathSize, argumentToAnsi(answer).c_str());
    return 1;
}

int filePasswordCallback(uint32_t, const char*, char* out, const char* fileName) {
    ToolHost* host = activeHost;
    if (!host) return 0;
    std::string prompt = "Password for " + ansiToUtf8(fileName) + ": ";
    if (host->filePasswordCalls > 0 && host->options.havePassword)
        prompt = "Wrong password? Password for " + ansiToUtf8(fileName) + ": ";
    host->finishProgress();
    int given =
        askPassword(prompt.c_str(), host->options.havePassword ? &host->options.password : nullptr,
                    host->filePasswordCalls, out);
    if (!given && host->options.havePassword && host->filePasswordCalls > 1)
        host->passwordRetryImpossible = true;
    return given;
}

int archivePasswordCallback(uint32_t, const char*, char* out, const char* archiveName) {
    ToolHost* host = activeHost;
    if (!host) return 0;
    const std::string* given = host->options.haveHeaderPassword ? &host->options.headerPassword
                               : host->options.havePassword     ? &host->options.password
                                                                : nullptr;
    std::string prompt = "Archive password for " + ansiToUtf8(archiveName) + ": ";
    host->finishProgress();
    int answered = askPassword(prompt.c_str(), given, host->archivePasswordCalls, out);
    if (!answered && given && host->archivePasswordCalls > 1) host->passwordRetryImpossible = true;
    return answered;
}

int overwriteCallback(uint32_t, const FindRecord* existing, const FindRecord* entry) {
    ToolHost* host = activeHost;
    if (!host) return 1;
    if (host->replaceAll) return 0;
    host->finishProgress();
    std::string answer;
    for (;;) {
        std::string prompt = "Replace " + ansiToUtf8(existing->name) + " with " +
                             ansiToUtf8(entry->name) + "? [y]es, [n]o, [a]ll, [q]uit: ";
        if (!askLine(prompt, answer, true)) return 1;  // no terminal: skip
        if (answer == "y" || answer == "Y") return 0;
        if (answer == "n" || answer == "N" || answer.empty()) return 1;
        if (answer == "a" || answer == "A") {
            host->replaceAll = true;
            return 0;
        }
        if (answer == "q" || answer == "Q") return 2;
    }
}

int newVolumeCallback(uint32_t, char* path272, uint32_t, uint32_t number, uint32_t) {
    ToolHost* host = activeHost;
    if (host) host->finishProgress();
    std::string missing = ansiToUtf8(path272);
    std::string answer;
    std::string prompt = "Volume " + std::to_string(number) + " (" + missing +
                         ") is missing. Folder to look in (empty to cancel): ";
    if (!askLine(prompt, answer, true) || answer.empty()) return 0;
    strCopy(path272, kPathSize, systemPathOf(answer).c_str());
    return 1;
}

int entryCallback(uint32_t, const char* name, const char*) {
    ToolHost* host = activeHost;
    if (host) {
        host->currentEntry = ansiToUtf8(name[0] == '\\' ? name + 1 : name);
        host->lastPercent = 101;
    }
    return 1;
}

int progressCallback(uint32_t, uint32_t percent, int32_t) {
    ToolHost* host = activeHost;
    if (!host || !stderrIsTerminal()) return 1;
    if (percent == host->lastPercent) return 1;
    host->lastPercent = percent;
    int filled = int(percent / 5);
    std::string bar(size_t(filled), '#');
    bar.append(size_t(20 - filled), ' ');
    std::string name = host->currentEntry;
    if (name.size() > 40) name = "..." + name.substr(name.size() - 37);
    std::fprintf(stderr, "\r[%s] %3u%% %-40s", bar.c_str(), percent, name.c_str());
    std::fflush(stderr);
    host->progressShown = true;
    return 1;
}

}  // namespace

int parseCommonOption(const std::vector<std::string>& args, size_t& i, CommonOptions& options) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
        if (i + 1 >= args.size()) {
            std::fprintf(stderr, "zobrix: %s needs a value\n", a.c_str());
            return false;
        }
        out = args[++i];
        return true;
    };
    if (a == "-p" || a == "--password") {
        if (!value(options.password)) return -1;
        options.password = argumentToAnsi(options.password);
        options.havePassword = true;
        return 1;
    }
    if (a.rfind("--password=", 0) == 0) {
        options.password = argumentToAnsi(a.substr(11));
        options.havePassword = true;
        return 1;
    }
    if (a == "--password-file") {
        std::string file, text;
        if (!value(file)) return -1;
        if (!readFileText(file, text)) {
            std::fprintf(stderr, "zobrix: cannot read %s\n", file.c_str());
            return -1;
        }
        options.password = argumentToAnsi(firstLine(text));
        options.havePassword = true;
        return 1;
    }
    if (a == "--header-password") {
        if (!value(options.headerPassword)) return -1;
        options.headerPassword = argumentToAnsi(options.headerPassword);
        options.haveHeaderPassword = true;
        return 1;
    }
    if (a == "--root-key") return value(options.rootKeyFile) ? 1 : -1;
    if (a == "--ignore-signature") {
        options.ignoreSignature = true;
        return 1;
    }
    if (a == "--require-signature") {
        options.requireSignature = true;
        return 1;
    }
    return 0;
}

std::string systemPathOf(const std::string& native) {
    std::string path = native.empty() ? std::string(".") : native;
#ifdef _WIN32
    for (char& c : path)
        if (c == '/') c = '\\';
    bool absolute = (path.size() >= 2 && path[1] == ':') || (path.size() >= 1 && path[0] == '\\');
    if (!absolute) {
        char current[kPathSize];
        platformCurrentFolder(current, sizeof current);
        std::string base = current;
        if (!base.empty() && base.back() != '\\') base += '\\';
        path = base + path;
    }
    return path;
#else
    char system[kPathSize * 4];
    if (!platformSystemPath(path.c_str(), system, sizeof system)) return std::string();
    std::string result = system;
    if (path[0] != '/') {
        char current[kPathSize * 4];
        platformCurrentFolder(current, sizeof current);
        std::string base = current;
        if (!base.empty() && base.back() != '\\') base += '\\';
        result = base + result;
    }
    // Drop "." elements so that the paths compare as the engine builds them.
    std::string cleaned;
    size_t at = 0;
    while (at <= result.size()) {
        size_t end = result.find('\\', at);
        if (end == std::string::npos) end = result.size();
        std::string element = result.substr(at, end - at);
        if (element != "." && !(element.empty() && at > 0)) {
            if (!cleaned.empty() || at > 0) cleaned += '\\';
            cleaned += element;
        }
        at = end + 1;
    }
    return cleaned.empty() ? std::string("\\") : cleaned;
#endif
}

std::string ansiToUtf8(const char* ansi) {
    if (!ansi) return std::string();
    std::vector<char> out(std::strlen(ansi) * 3 + 1);
    platformAnsiToUtf8(ansi, out.data(), out.size());
    return out.data();
}

std::string utf8ToAnsi(const std::string& utf8) {
    std::vector<char> out(utf8.size() + 1);
    platformUtf8ToAnsi(utf8.c_str(), out.data(), out.size());
    return out.data();
}

std::string argumentToAnsi(const std::string& argument) {
#ifdef _WIN32
    return argument;
#else
    return utf8ToAnsi(argument);
#endif
}

std::string argumentToUtf8(const std::string& argument) {
#ifdef _WIN32
    return ansiToUtf8(argument.c_str());
#else
    return argument;
#endif
}

const char* errorMeaning(EngineError code) {
    switch (code) {
        case kOk:
            return "success";
        case kErrCancelled:
            return "cancelled";
        case kErrOpenFailed:
            return "a file cannot be opened or created, or a block header breaks off";
        case kErrNoMemory:
            return "out of memory";
        case kErrWriteFailed:
            return "a write to an output file was short";
        case kErrRunFailed:
            return "the program cannot be started";
        case kErrInvalidArgument:
            return "invalid argument";
        case kErrUnknownMethod:
            return "compression method not available";
        case kErrTargetIsArchive:
            return "an entry's target is the archive itself";
        case kErrWrongPassword:
            return "CRC mismatch in an encrypted entry (wrong password)";
        case kErrCrc:
            return "CRC mismatch (damaged data)";
        case kErrVersion:
            return "unsupported entry version or encryption";
        case kErrNotAvailable:
            return "operation not available";
        case kErrDamaged:
            return "damaged archive data";
        case kErrNoArchive:
            return "no archive found";
        case kErrHeaderEncryptionWithoutMethod:
            return "encrypted headers need an encryption method";
        case kErrSignatureMalformed:
            return "the signature record is malformed";
        case kErrSignatureMismatch:
            return "the signature does not match the archive";
        case kErrSignatureUndecodable:
            return "the signature cannot be decoded";
        case kErrSignatureUndecodable2:
            // The signer part opens only under the root it was made with.
            return "signed under an unknown root key (not the one this program trusts; "
                   "--root-key FILE checks against another)";
        case kErrContinuedAtStart:
            return "the archive begins with an entry continued from a previous volume";
        case kErrVolumeMissing:
            return "the next volume is missing";
        default:
            return "error";
    }
}

int reportEngineError(EngineError code, const std::string& context) {
    if (code == 0) return 0;
    if (activeHost) activeHost->finishProgress();
    std::fprintf(stderr, "zobrix: error %u: %s%s%s\n", unsigned(code), errorMeaning(code),
                 context.empty() ? "" : ": ", context.c_str());
    return exitCodeFor(code);
}

int badUsage(const std::string& message) {
    std::fprintf(stderr, "zobrix: %s\n", message.c_str());
    return reportEngineError(kErrInvalidArgument);
}

ToolHost::ToolHost(const CommonOptions& o, bool all) : options(o), replaceAll(all) {
    activeHost = this;
}

ToolHost::~ToolHost() {
    finishProgress();
    if (activeHost == this) activeHost = nullptr;
}

void ToolHost::install(ArchiveEngine& engine) {
    HostCallbacks record;
    std::memset(&record, 0, sizeof record);
    record.slot[kSlotEntry].routine = reinterpret_cast<void*>(entryCallback);
    record.slot[kSlotFilePassword].routine = reinterpret_cast<void*>(filePasswordCallback);
    record.slot[kSlotArchivePassword].routine = reinterpret_cast<void*>(archivePasswordCallback);
    record.slot[kSlotProgress].routine = reinterpret_cast<void*>(progressCallback);
    record.slot[kSlotOverwrite].routine = reinterpret_cast<void*>(overwriteCallback);
    record.slot[kSlotNewVolume].routine = reinterpret_cast<void*>(newVolumeCallback);
    engine.setCallbacks(&record);
}

bool ToolHost::applyRootKey(ArchiveEngine& engine) {
    if (options.rootKeyFile.empty()) return true;
    std::string text;
    if (!readFileText(options.rootKeyFile, text) || text.size() != kRsaPublicKeySize) {
        std::fprintf(stderr, "zobrix: %s is not a %u-byte root key\n", options.rootKeyFile.c_str(),
                     unsigned(kRsaPublicKeySize));
        return false;
    }
    engine.setRootKey(reinterpret_cast<const uint8_t*>(text.data()));
    return true;
}

void ToolHost::finishProgress() {
    if (progressShown) {
        std::fputc('\n', stderr);
        progressShown = false;
    }
}

}  // namespace zbx::tool

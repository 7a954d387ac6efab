/*
 * Connects the command line, the terminal and the archive engine, and holds the text conversions
 * and messages the commands share. A ToolHost registers itself as the active host, and install
 * hands the engine a table of plain functions that find their state through that pointer. During a
 * run these callbacks supply passwords, settle overwrite and volume questions, drive the progress
 * bar and record a result per entry. The report functions consult the same host, to end the bar
 * before they print and to choose the wording.
 */
#include "tools/tool_common.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "common/exit_codes.h"
#include "files/path_helpers.h"
#include "files/shared_helpers.h"
#include "platform/platform.h"

namespace zbx::tool {
namespace {

// The callbacks get no host argument that they use, so they look here. The ToolHost constructor
// sets it and the destructor clears it, which allows one working host at a time; the callbacks
// cope with null.
ToolHost* activeHost = nullptr;

// Opened in binary mode so that text.size() is the exact byte count, which applyRootKey compares
// with the key size.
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

// Answers the first call with the given password, if there is one; a further call means it did not
// work, so the terminal is asked. The counter belongs to the caller and is raised before the test:
// it goes from 0 to 1 for the given password, and to 2 for the first question. out272 must have
// room for kPathSize bytes and is zeroed first, so it holds an empty string when 0 is returned.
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
    // Tested before askPassword raises the counter, so a value above 0 means the command-line
    // password has already been handed out.
    if (host->filePasswordCalls > 0 && host->options.havePassword)
        prompt = "Wrong password? Password for " + ansiToUtf8(fileName) + ": ";
    host->finishProgress();
    int given =
        askPassword(prompt.c_str(), host->options.havePassword ? &host->options.password : nullptr,
                    host->filePasswordCalls, out);
    // The count is raised by now: above 1 with no answer means the given password was used up and
    // nobody could supply another. ToolHost::passwordError then turns the cancellation into a
    // wrong-password error.
    if (!given && host->options.havePassword && host->filePasswordCalls > 1)
        host->passwordRetryImpossible = true;
    return given;
}

int archivePasswordCallback(uint32_t, const char*, char* out, const char* archiveName) {
    ToolHost* host = activeHost;
    if (!host) return 0;
    // The header password goes first; the general password stands in when none was given.
    const std::string* given = host->options.haveHeaderPassword ? &host->options.headerPassword
                               : host->options.havePassword     ? &host->options.password
                                                                : nullptr;
    std::string prompt = "Archive password for " + ansiToUtf8(archiveName) + ": ";
    host->finishProgress();
    int answered = askPassword(prompt.c_str(), given, host->archivePasswordCalls, out);
    if (!answered && given && host->archivePasswordCalls > 1) {
        host->passwordRetryImpossible = true;
        // Makes reportEngineError say that the archive password was wrong, rather than speak of a
        // CRC mismatch in an entry.
        host->headerPasswordWrong = true;
    }
    return answered;
}

// Returns 0 to replace, 1 to keep the old file and 2 to quit. replaceAll is tested before
// skipExisting and so wins if both are set; without a host the old file stays.
int overwriteCallback(uint32_t, const FindRecord* existing, const FindRecord* entry) {
    ToolHost* host = activeHost;
    if (!host) return 1;
    if (host->replaceAll) return 0;
    if (host->skipExisting) return 1;
    host->finishProgress();
    std::string answer;
    // An answer that is none of the known letters asks again; a bare Enter counts as no.
    for (;;) {
        std::string prompt = "Replace " + ansiToUtf8(existing->name) + " with " +
                             ansiToUtf8(entry->name) + "? [y]es, [n]o, [a]ll, [q]uit: ";
        if (!askLine(prompt, answer, true)) {
            // Nobody to ask: the old file stays, and the run says so.
            std::string kept =
                host->currentTarget.empty() ? ansiToUtf8(existing->name) : host->currentTarget;
            // printRunJson finds kept entries by comparing this string with EntryResult::target.
            // currentTarget matches because entryCallback and entryDoneCallback both build their
            // path with nativePathOf.
            host->keptExisting.push_back(kept);
            warn("kept the existing " + kept + " (-y replaces, -n keeps without a word)");
            return 1;
        }
        if (answer == "y" || answer == "Y") return 0;
        if (answer == "n" || answer == "N" || answer.empty()) return 1;
        if (answer == "a" || answer == "A") {
            // Stays set on the host, so later conflicts in the run are settled without a question.
            host->replaceAll = true;
            return 0;
        }
        if (answer == "q" || answer == "Q") return 2;
    }
}

// path272 works both ways: it comes in as the path of the missing volume and goes out as the
// folder typed, in system form. Returning 0 cancels and leaves it unchanged.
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

int entryCallback(uint32_t, const char* name, const char* target) {
    ToolHost* host = activeHost;
    if (host) {
        // Entry names may begin with a backslash, which is dropped; on POSIX the rest become
        // slashes, so "\docs\a.txt" is shown as "docs/a.txt". reportTargetFault compares this form
        // with the end of currentTarget.
        host->currentEntry = ansiToUtf8(name[0] == '\\' ? name + 1 : name);
#ifndef _WIN32
        for (char& c : host->currentEntry)
            if (c == '\\') c = '/';
#endif
        host->currentTarget = nativePathOf(target);
        host->progress.setName(host->currentEntry);
        // With --json, stdout is kept for the result document, so entry names are not listed
        // there.
        if (output().verbose && !output().json) {
            host->finishProgress();
            std::printf("%s\n", host->currentEntry.c_str());
            std::fflush(stdout);
        }
    }
    return 1;
}

int entryDoneCallback(uint32_t, const char* name, const char* target, uint32_t,
                      uint32_t unpackedLow, uint32_t unpackedHigh, uint32_t packedLow,
                      uint32_t packedHigh, uint32_t error) {
    ToolHost* host = activeHost;
    if (!host) return 1;
    ToolHost::EntryResult r;
    r.name = ansiToUtf8(name && name[0] == '\\' ? name + 1 : name);
    r.target = nativePathOf(target);
    // Sizes arrive as two 32-bit halves. The cast must come before the shift: high 1 and low 0
    // then give 4294967296.
    r.size = uint64_t(unpackedHigh) << 32 | unpackedLow;
    r.packed = uint64_t(packedHigh) << 32 | packedLow;
    r.error = error;
    host->results.push_back(std::move(r));
    return 1;
}

int progressCallback(uint32_t, uint32_t, int32_t delta) {
    ToolHost* host = activeHost;
    if (!host) return 1;
    // A zero or negative delta only redraws; cast to unsigned, a negative one would be a huge
    // step.
    if (delta > 0) host->progress.advance(uint64_t(delta));
    host->progress.draw();
    return 1;
}

// The event carries the bytes still to come, so the total is what is done plus that: 300 done and
// 700 to come make 1000. The bar thus carries on across volumes instead of starting again.
void eventCallback(uint32_t, uint32_t low, uint32_t high, uint32_t event) {
    ToolHost* host = activeHost;
    // 2, 7, 11, 13: the bytes still to come, from this volume on.
    if (host && (event == 2 || event == 7 || event == 11 || event == 13))
        host->progress.setTotal(host->progressDone() + (uint64_t(high) << 32 | low));
}

}  // namespace

OutputSettings& output() {
    static OutputSettings settings;
    return settings;
}

// Standard input is read to its end even though only the first line counts. An empty file is no
// error and gives an empty password.
bool readPasswordFile(const std::string& file, std::string& password, std::string& error) {
    std::string text;
    if (file == "-") {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) text.append(buffer, n);
    } else if (!readFileText(file, text)) {
        error = "cannot read " + file + ": " + systemErrorText(lastSystemError());
        return false;
    }
    password = argumentToAnsi(firstLine(text));
    return true;
}

// Makes a typed path absolute, with backslashes as separators; an empty one stands for the current
// folder. On POSIX an empty result means the conversion failed.
std::string systemPathOf(const std::string& native) {
    std::string path = native.empty() ? std::string(".") : native;
#ifdef _WIN32
    for (char& c : path)
        if (c == '/') c = '\\';
    // A drive letter with a colon or a leading backslash counts as absolute; anything else gets
    // the current folder in front.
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
    if (platformSystemPath(path.c_str(), system, sizeof system)) return std::string();
    std::string result = system;
    // The test looks at the path as typed, where an absolute one starts with a slash; the
    // converted text uses backslashes.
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

std::string nativePathOf(const char* system) {
#ifdef _WIN32
    return ansiToUtf8(system);
#else
    if (!system) return std::string();
    std::vector<char> out(std::strlen(system) * 3 + 2);
    // If the conversion fails, the plain UTF-8 text is returned, so a message still has a path to
    // show.
    if (platformNativePath(system, out.data(), out.size())) return ansiToUtf8(system);
    return out.data();
#endif
}

std::string ansiToUtf8(const char* ansi) {
    if (!ansi) return std::string();
    // One ANSI byte can grow to three in UTF-8, as the euro sign does from Windows-1252; one more
    // holds the terminating zero.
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

// The texts are string literals, so the pointer stays valid and needs no freeing.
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
        // Codes without a text of their own end here; reportEngineError prints the number next to
        // it.
        default:
            return "error";
    }
}

namespace {

void printJsonLine(const nlohmann::ordered_json& object) {
    // Without indentation dump gives a single line, since line breaks inside strings are escaped;
    // a reader of stderr can therefore take one object per line.
    std::string line = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

int reportEngineError(EngineError code, const std::string& context) {
    if (code == 0) return 0;
    if (activeHost) activeHost->finishProgress();
    // The reason is already on the screen; only the exit status is still needed.
    if (activeHost && activeHost->failureReported) return exitCodeFor(code);
    std::string meaning = errorMeaning(code);
    if (activeHost && activeHost->headerPasswordWrong && code == kErrWrongPassword)
        meaning = "wrong archive password (the encrypted headers do not decrypt)";
    if (output().json) {
        nlohmann::ordered_json object;
        object["error"] = meaning;
        object["code"] = unsigned(code);
        object["exitCode"] = exitCodeFor(code);
        if (!context.empty()) object["file"] = context;
        printJsonLine(object);
    } else {
        std::fprintf(stderr, "zobrix: error %u: %s%s%s\n", unsigned(code), meaning.c_str(),
                     context.empty() ? "" : ": ", context.c_str());
    }
    return exitCodeFor(code);
}

// Neither reads nor sets failureReported. A caller that later passes the same failure to
// reportEngineError gets a second line unless that flag is set.
int reportFailure(const std::string& message, int status, const std::string& file) {
    if (activeHost) activeHost->finishProgress();
    if (output().json) {
        nlohmann::ordered_json object;
        object["error"] = message;
        object["exitCode"] = status;
        if (!file.empty()) object["file"] = file;
        printJsonLine(object);
    } else {
        std::fprintf(stderr, "zobrix: %s\n", message.c_str());
    }
    return status;
}

int badUsage(const std::string& message) {
    // The hint about --help is meant for people and is left out of the JSON object.
    if (output().json) return reportFailure(message, kExitUsage);
    std::fprintf(stderr, "zobrix: %s (see zobrix --help)\n", message.c_str());
    return kExitUsage;
}

void warn(const std::string& message) {
    if (activeHost) activeHost->finishProgress();
    if (output().json) {
        nlohmann::ordered_json object;
        object["warning"] = message;
        printJsonLine(object);
    } else {
        std::fprintf(stderr, "zobrix: warning: %s\n", message.c_str());
    }
}

void say(const std::string& line) {
    if (output().quiet || output().json) return;
    if (activeHost) activeHost->finishProgress();
    std::printf("%s\n", line.c_str());
}

// Only a reference to the options is kept, so they must outlive the host.
ToolHost::ToolHost(const CommonOptions& o, bool all) : options(o), replaceAll(all) {
    activeHost = this;
}

ToolHost::~ToolHost() {
    finishProgress();
    // Clears the pointer only if it is still this host's, so destroying an older host does not cut
    // off a newer one.
    if (activeHost == this) activeHost = nullptr;
}

// The casts to void* switch off type checking: each callback's parameter list has to agree with
// how the engine calls that slot, and the compiler will not notice a mismatch. Slots not named
// here stay zero from the memset.
void ToolHost::install(ArchiveEngine& engine) {
    HostCallbacks record;
    std::memset(&record, 0, sizeof record);
    record.slot[kSlotEvent].routine = reinterpret_cast<void*>(eventCallback);
    record.slot[kSlotEntry].routine = reinterpret_cast<void*>(entryCallback);
    record.slot[kSlotFilePassword].routine = reinterpret_cast<void*>(filePasswordCallback);
    record.slot[kSlotArchivePassword].routine = reinterpret_cast<void*>(archivePasswordCallback);
    record.slot[kSlotProgress].routine = reinterpret_cast<void*>(progressCallback);
    record.slot[kSlotOverwrite].routine = reinterpret_cast<void*>(overwriteCallback);
    record.slot[kSlotNewVolume].routine = reinterpret_cast<void*>(newVolumeCallback);
    record.slot[kSlotEntryDone].routine = reinterpret_cast<void*>(entryDoneCallback);
    engine.setCallbacks(&record);
}

// With no --root-key this succeeds and leaves the engine's root key alone. A file of another
// length than kRsaPublicKeySize is refused before the engine sees it, because setRootKey gets a
// bare pointer without a size.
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
    progress.finish();
}

}  // namespace zbx::tool

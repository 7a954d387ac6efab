// Builds a self-extracting installer: the stub program, zero padding up to
// offset 50,000, the payload block (header, language text, the seventeen
// configuration fields) and the archive. The output depends only on its
// inputs (no clock, no random bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zbx {

// The configuration fields in stored order. Texts are 8-bit ANSI
// (Windows-1252) as they go into the payload.
struct SfxSettings {
    uint32_t mode = 2;
    uint32_t spare1 = 2;
    uint32_t spare2 = 14656;
    std::string messageCaption;
    std::string messageText;
    uint32_t messageStyle = 0;
    std::string aboutText;
    std::string extractFolder;
    std::string folderRunCommand;
    uint32_t overwriteWithoutAsking = 0;
    uint32_t silent = 0;
    std::string welcomeText;
    bool welcomeTextSet = false;  // false: the language's default welcome text
    std::string runCommand = "setup.exe";
    std::string waitProgram;  // empty: the program part of runCommand
    std::string spare3;
    uint32_t spare4 = 0;
    uint32_t spare5 = 0;
};

// Bit of spare4 (the "passExitCode" setting): the installer ends with the
// setup program's exit code instead of its own exit-code map.
constexpr uint32_t kSfxPassExitCode = 0x1;

constexpr uint64_t kPayloadMinimumOffset = 50000;
constexpr uint64_t kArchiveHeaderWindow = 262144;  // the main header must lie in here
constexpr uint32_t kPayloadMagic = 110798;
constexpr uint32_t kPayloadVersion = 5;

// Sets one field by its name (camelCase as in the fields above; case, '-'
// and '_' do not matter: run-command, RUN_COMMAND, runCommand). `value` is
// UTF-8 from a command line or config file; display texts take \n (line
// break), \t and \\. False with a message for an unknown name or bad value.
bool setSfxSetting(SfxSettings& settings, const std::string& name, const std::string& value,
                   std::string& error);

// Reads an INI-style config file (see examples/installer.ini): one [sfx]
// section of name = value lines; ';' or '#' starts a comment line. Other
// sections, settings outside [sfx] and a name given twice are refused. A
// "language" line is handed back in `language` (a language name as written,
// a file path made relative to the config file's folder).
bool readSfxConfigFile(const std::string& path, SfxSettings& settings, std::string& language,
                       std::string& error);

// A language given by name (letters, digits, '-', '_') rather than a file.
bool isLanguageName(const std::string& text);
// Finds `text` among the known language names without regard to case; false
// with a message that lists them.
bool resolveLanguageName(const std::string& text, const std::vector<std::string>& known,
                         std::string& name, std::string& error);

// Checks what the stub could not read back as written: texts over their
// field's limit, a run command or wait program that leaves the folder.
bool validateSfxSettings(const SfxSettings& settings, std::string& error);

// Checks a language text the way the stub's loader reads it (profile rules,
// a "description" name, keys 0 to 73 in "data", four %s in text 34, 1 to
// 65535 bytes).
bool validateLanguageText(const std::string& text, std::string& error);

// The language's default welcome text ("de" or anything else for English).
std::string defaultWelcomeText(const std::string& languageCode);

// The payload block for these settings (welcome text already resolved).
std::vector<uint8_t> encodeSfxPayload(const SfxSettings& settings, const std::string& languageText);

// Offset of the first main header the engine would accept in `bytes` (the
// first 256 KiB of a file), or -1.
int64_t findMainHeader(const std::vector<uint8_t>& bytes);

struct SfxArchiveFacts;

struct SfxBuildRequest {
    std::string stubPath;  // native paths
    std::string archivePath;
    std::string outputPath;
    std::string languageText;  // the bytes of the language file
    std::string languageCode;  // "de", "en" or "" (for the default welcome text)
    SfxSettings settings;
    // What the caller read from the archive; null: only the checks that
    // need nothing of it (writer/sfx_run_checks.h).
    const SfxArchiveFacts* facts = nullptr;
};

struct SfxBuildReport {
    uint64_t payloadOffset = 0;
    uint64_t archiveOffset = 0;
    uint64_t mainHeaderOffset = 0;
    uint64_t outputSize = 0;
    std::vector<std::string> warnings;
};

// Bytes before the archive in the installer built from this request: the
// stub padded to offset 50,000 and the payload block.
bool sfxHeadSize(const SfxBuildRequest& request, uint64_t& size, std::string& error);

// Writes the installer (through a temporary file beside it, renamed at the
// end, so a failed build leaves no half-written output).
bool buildSfx(const SfxBuildRequest& request, SfxBuildReport& report, std::string& error);

// UTF-8 to Windows-1252; false when a character has no 1252 form. Bytes that
// are not valid UTF-8 are taken as 1252 already.
bool utf8ToWindows1252(const std::string& in, std::string& out);

}  // namespace zbx

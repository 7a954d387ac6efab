// zobrix sfx: builds a self-extracting installer from a stub, a language
// text, the installer settings and an archive (given, or created from paths
// with the create command's options).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "tools/command_table.h"
#include "tools/create_hooks.h"
#include "tools/sfx_signing.h"
#include "tools/sfx_inputs.h"
#include "tools/tool_common.h"
#include "tools/verify_written.h"
#include "tools/windows_name_check.h"
#include "writer/sfx_builder.h"

namespace zbx::tool {

namespace {

namespace fs = std::filesystem;

const char kUsage[] =
    "usage: zobrix sfx -o OUTPUT [--stub win32|linux|PATH] [--config FILE]\n"
    "                  [--language de|en|FILE] [--languages-dir DIR] [SETTINGS]\n"
    "                  [CREATE-OPTIONS] ARCHIVE-or-PATH...\n"
    "settings (each also a line of the config file's [sfx] section):\n"
    "  --run-command PROGRAM[|PARAMETERS]  program inside the archive (default setup.exe)\n"
    "  --wait-program NAME         program whose processes are waited for\n"
    "                              (default: the run command's program)\n"
    "  --silent / --no-silent      no dialog and no message boxes\n"
    "  --welcome-text TEXT         --about-text TEXT\n"
    "  --message-caption TEXT      --message-text TEXT   --message-style 0|1|2|3\n"
    "  --mode N  --extract-folder T  --folder-run-command T  --overwrite-without-asking\n"
    "  --allow-missing-program     build although the run command or wait program\n"
    "                              is no file of the archive (setup makes it)\n"
    "  --pass-exit-code            end with the setup program's exit code\n"
    "                              (default: the installer's own exit codes)\n"
    "  --set NAME=VALUE            any field by name (spare1..spare5 too)\n"
    "  texts take \\n for a line break and \\t for a tab\n"
    "One ARCHIVE file is used as it is; otherwise the paths are packed first\n"
    "with the create command's options (-m METHOD, -0..-9, --solid, --comment, -p, ...).\n"
    "--volume-size SIZE (k, m, g) splits the installer into files of at most SIZE\n"
    "bytes: OUTPUT, then OUTPUT's name with .001, .002, ... (the stub and the\n"
    "payload count towards the first file).\n"
    "--sign KEY --certificate CERT [--digest md5|sha256|sha512] signs the finished\n"
    "installer as a whole (stub and payload included); the certificate must come from\n"
    "the root the stub trusts (zobrix stub-info STUB). A Win32 installer is signed so\n"
    "that it can be code-signed afterwards (osslsigncode, signtool).\n"
    "The finished installer's archive is tested (every entry and its CRC);\n"
    "--no-verify skips that.\n"
    "Stub lookup: ZOBRIX_STUB_WIN32 / ZOBRIX_STUB_LINUX, beside this program, or the\n"
    "build trees build/win32 and build/native of the source tree it was built in.\n"
    "Languages: --languages-dir, ZOBRIX_LANGUAGES, or languages/ near this program.\n";

// Options of create that take a value (passed on when the paths are packed).
const char* const kCreateValueOptions[] = {
    "-m",           "--method",     "--comment",       "--comment-file",
    "-p",           "--password",   "--password-file", "--header-password",
    "--root-key",   "--sign-key",   "--signer",        "--key",
    "--encryption", "--dictionary", "--filter",        "--comment-encoding",
    nullptr};

bool takesValue(const std::string& option) {
    for (const char* const* o = kCreateValueOptions; *o; ++o) {
        if (option == *o) return true;
    }
    return false;
}

fs::path ownProgram() {
#ifdef _WIN32
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return n ? fs::path(std::string(path, n)) : fs::path();
#else
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec);
#endif
}

std::vector<fs::path> ancestors() {
    std::vector<fs::path> out;
    fs::path at = ownProgram().parent_path();
    for (int i = 0; i < 7 && !at.empty(); ++i) {
        out.push_back(at);
        if (at == at.parent_path()) break;
        at = at.parent_path();
    }
    return out;
}

bool isFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

std::string findStub(const std::string& which) {
    bool win32 = which == "win32";
    const char* env = std::getenv(win32 ? "ZOBRIX_STUB_WIN32" : "ZOBRIX_STUB_LINUX");
    if (env && *env) return env;
    const char* name = win32 ? "zobrix-sfx.exe" : "zobrix-sfx";
    std::vector<fs::path> places = ancestors();
    if (!places.empty()) {
        fs::path self = places.front();
        for (const fs::path& p : {self / name, self / ".." / "shell" / name}) {
            if (isFile(p)) return p.lexically_normal().string();
        }
    }
    for (const fs::path& a : places) {
        fs::path p = a / "build" / (win32 ? "win32" : "native") / "shell" / name;
        if (isFile(p)) return p.string();
    }
    return std::string();
}

std::string findLanguageFile(const std::string& code, const std::string& folder) {
    std::string name = code + ".txt";
    if (!folder.empty()) return (fs::path(folder) / name).string();
    const char* env = std::getenv("ZOBRIX_LANGUAGES");
    if (env && *env) return (fs::path(env) / name).string();
    for (const fs::path& a : ancestors()) {
        for (const fs::path& p :
             {a / "languages" / name, a / "share" / "zobrix" / "languages" / name}) {
            if (isFile(p)) return p.string();
        }
    }
    return std::string();
}

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Does this single file hold an archive in its first 256 KiB?
bool holdsArchive(const std::string& path) {
    if (!isFile(path)) return false;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> start(kArchiveHeaderWindow);
    in.read(reinterpret_cast<char*>(start.data()), static_cast<std::streamsize>(start.size()));
    start.resize(static_cast<size_t>(in.gcount()));
    return findMainHeader(start) >= 0;
}

// The files after the first of a multi-volume installer at `output`, as far
// as they exist: OUTPUT's name with .001, .002, ...
std::vector<std::string> installerVolumes(const std::string& output) {
    std::vector<std::string> out;
    fs::path base = fs::path(output).parent_path() / fs::path(output).stem();
    for (unsigned k = 1;; ++k) {
        char extension[16];
        std::snprintf(extension, sizeof extension, k < 10 ? ".00%u" : k < 100 ? ".0%u" : ".%u", k);
        std::string name = base.string() + extension;
        if (!isFile(name)) return out;
        out.push_back(name);
    }
}

void removeAll(const std::string& packed, const std::vector<std::string>& volumes) {
    std::error_code ec;
    fs::remove(packed, ec);
    for (const std::string& v : volumes) fs::remove(v, ec);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "zobrix sfx: %s\n", message.c_str());
    return 1;
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "zobrix sfx: %s\n%s", message.c_str(), kUsage);
    return 2;
}

}  // namespace

int sfxCommand(const std::vector<std::string>& args) {
    std::string output, stub = "win32", config, language, languagesDir, volumeSize;
    bool allowMissingProgram = false;
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::string> createOptions, inputs;
    CreateCryptoOptions signing;
    bool verify = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        std::string v;
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "-o" || a == "--output") {
            if (!value(output)) return usageError(a + " needs a file name");
        } else if (a == "--stub") {
            if (!value(stub)) return usageError("--stub needs win32, linux or a path");
        } else if (a == "--config") {
            if (!value(config)) return usageError("--config needs a file");
        } else if (a == "--language") {
            if (!value(language)) return usageError("--language needs de, en or a file");
        } else if (a == "--languages-dir") {
            if (!value(languagesDir)) return usageError("--languages-dir needs a folder");
        } else if (a == "--allow-missing-program") {
            allowMissingProgram = true;
        } else if (a == "--pass-exit-code") {
            settings.emplace_back("passExitCode", "1");
        } else if (a == "--silent" || a == "--overwrite-without-asking") {
            settings.emplace_back(a.substr(2), "1");
        } else if (a == "--no-silent") {
            settings.emplace_back("silent", "0");
        } else if (a == "--set") {
            if (!value(v) || v.find('=') == std::string::npos) {
                return usageError("--set needs NAME=VALUE");
            }
            settings.emplace_back(v.substr(0, v.find('=')), v.substr(v.find('=') + 1));
        } else if (a == "--mode" || a == "--message-caption" || a == "--message-text" ||
                   a == "--message-style" || a == "--about-text" || a == "--welcome-text" ||
                   a == "--run-command" || a == "--wait-program" || a == "--extract-folder" ||
                   a == "--folder-run-command") {
            if (!value(v)) return usageError(a + " needs a value");
            settings.emplace_back(a.substr(2), v);
        } else if (a == "--sign" || a == "--certificate" || a == "--digest") {
            // The installer is signed as a whole once it is built.
            if (!value(v)) return usageError(a + " needs a value");
            std::string& into = a == "--sign"          ? signing.signKeyFile
                                : a == "--certificate" ? signing.certificateFile
                                                       : signing.digest;
            into = v;
        } else if (a == "--no-verify") {
            verify = false;
        } else if (a == "--volume-size") {
            if (!value(volumeSize)) return usageError("--volume-size needs a size");
        } else if (a == "--") {
            inputs.insert(inputs.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        } else if (a.size() > 1 && a[0] == '-') {
            createOptions.push_back(a);
            if (takesValue(a)) {
                if (!value(v)) return usageError(a + " needs a value");
                createOptions.push_back(v);
            }
        } else {
            inputs.push_back(a);
        }
    }
    if (output.empty()) return usageError("-o OUTPUT is required");
    const bool sign = !signing.signKeyFile.empty();
    if (sign) {
        // The options the signature needs: root key, header passwords.
        for (size_t i = 0; i < createOptions.size(); ++i) {
            if (createOptions[i] == "--encrypt-headers")
                signing.encryptHeaders = true;
            else if (parseCommonOption(createOptions, i, signing.common) < 0)
                return usageError("bad option");
        }
        if (!finishCreatedArchive) return usageError("signing is not built in");
        if (inputs.size() == 1 && holdsArchive(inputs[0]))
            return usageError("--sign packs the paths itself; give the paths, not an archive");
        createOptions.push_back("--mark-signed");
    } else if (!signing.certificateFile.empty() || !signing.digest.empty()) {
        return usageError("--certificate and --digest go with --sign KEY");
    }
    if (inputs.empty()) return usageError("give an archive or the paths to pack");

    SfxBuildRequest request;
    request.outputPath = output;
    std::string message;
    if (!config.empty()) {
        std::string configLanguage;
        if (!readSfxConfigFile(config, request.settings, configLanguage, message)) {
            return fail(message);
        }
        if (language.empty()) language = configLanguage;
    }
    for (const auto& [name, text] : settings) {
        if (!setSfxSetting(request.settings, name, text, message)) return usageError(message);
    }

    if (language.empty()) language = "en";
    std::string languageFile = language;
    if (isLanguageName(language)) {
        // A name in any case; a file of that name only when no language is.
        std::vector<std::string> known =
            knownLanguages(languagesDir, findLanguageFile("en", languagesDir));
        std::string name;
        if (resolveLanguageName(language, known, name, message)) {
            request.languageCode = name;
            languageFile = findLanguageFile(name, languagesDir);
            if (languageFile.empty()) {
                return fail("cannot find the language text " + name +
                            ".txt (use --languages-dir or ZOBRIX_LANGUAGES)");
            }
        } else if (!isFile(language)) {
            return usageError(message);
        }
    }
    std::string rawLanguage;
    if (!readFile(languageFile, rawLanguage)) {
        return fail("cannot read the language text " + languageFile);
    }
    if (!utf8ToWindows1252(rawLanguage, request.languageText)) {
        return fail(languageFile + " has characters outside Windows-1252");
    }

    if (stub == "win32" || stub == "linux") {
        request.stubPath = findStub(stub);
        if (request.stubPath.empty()) {
            return fail("cannot find the " + stub + " stub (zobrix-sfx" +
                        (stub == "win32" ? ".exe" : "") + "); build it or set ZOBRIX_STUB_" +
                        (stub == "win32" ? "WIN32" : "LINUX"));
        }
    } else {
        request.stubPath = stub;
    }

    if (!checkSfxSigning(request.stubPath, sign,
                         inputs.size() == 1 && createOptions.empty() ? inputs[0] : std::string(),
                         signing, message))
        return fail(message);

    std::string packed;
    std::vector<std::string> volumes;  // the installer's files after the first
    if (!volumeSize.empty()) {
        uint64_t size = 0, head = 0;
        if (!parseByteSize(volumeSize, size)) return usageError("--volume-size needs a size");
        if (sign) return usageError("--sign covers one file; it does not go with --volume-size");
        if (inputs.size() == 1 && createOptions.empty() && holdsArchive(inputs[0]))
            return usageError("--volume-size packs the paths itself; give the paths");
        if (!sfxHeadSize(request, head, message)) return fail(message);
        if (size < head + 256) {
            return fail("--volume-size " + volumeSize + " leaves no room in the first file: " +
                        "the stub and the payload take " + std::to_string(head) + " bytes");
        }
        // The stub looks for OUTPUT's name with .001, .002, ...: the packed
        // archive's name gives its volumes those names. An earlier build's
        // volumes go first, as -o replaces the output.
        fs::path base = fs::path(output).parent_path() / fs::path(output).stem();
        packed = base.string() + ".zobrix-archive";
        removeAll(std::string(), installerVolumes(output));
        createOptions.insert(createOptions.end(),
                             {"--volume-size", std::to_string(size), "--first-volume-size",
                              std::to_string(size - head)});
    }
    if (inputs.size() == 1 && createOptions.empty() && holdsArchive(inputs[0])) {
        request.archivePath = inputs[0];
    } else {
        if (packed.empty()) packed = output + ".zobrix-archive";
        std::vector<std::string> createArgs{packed};
        createArgs.insert(createArgs.end(), inputs.begin(), inputs.end());
        createArgs.insert(createArgs.end(), createOptions.begin(), createOptions.end());
        createArgs.push_back("--no-verify");  // the finished installer is tested below
        int status = createCommand(createArgs);
        if (!volumeSize.empty()) volumes = installerVolumes(output);
        if (status != 0) {
            removeAll(packed, volumes);
            return status;
        }
        request.archivePath = packed;
    }

    std::string refusal = windowsNameRefusal(request.stubPath, request.archivePath);
    if (!refusal.empty()) {
        if (!packed.empty()) removeAll(packed, volumes);
        return fail(refusal);
    }
    SfxArchiveFacts facts;
    if (!readSfxArchiveFacts(request.archivePath, request.stubPath, createOptions, facts,
                             message)) {
        if (!packed.empty()) removeAll(packed, volumes);
        return fail(message);
    }
    if (!facts.namesKnown && !allowMissingProgram) {
        std::fprintf(stderr,
                     "zobrix sfx: warning: the archive's names cannot be read here; "
                     "the run command and wait program are not checked\n");
    }
    if (allowMissingProgram) facts.namesKnown = false;
    request.facts = &facts;
    SfxBuildReport report;
    bool ok = buildSfx(request, report, message);
    if (!packed.empty()) removeAll(packed, ok ? std::vector<std::string>() : volumes);
    for (const std::string& w : report.warnings) {
        // Signing below covers the whole installer.
        if (sign && w.rfind("the archive is signed", 0) == 0) continue;
        std::fprintf(stderr, "zobrix sfx: warning: %s\n", w.c_str());
    }
    if (!ok) return fail(message);
    if (sign && !finishCreatedArchive(signing, {systemPathOf(output)}, message)) {
        std::error_code ec;
        fs::remove(output, ec);
        return fail(message);
    }
    if (verify) {
        if (int status =
                verifyOrDiscard(output, {systemPathOf(output)}, commonOptionsAmong(createOptions)))
            return status;
    }
    // Signing adds its block: report the file as it is now.
    std::error_code sizeError;
    uintmax_t finalSize = fs::file_size(output, sizeError);
    if (!sizeError) report.outputSize = finalSize;
    std::printf("%s: %llu bytes (stub %s, payload at %llu, archive at %llu, main header at %llu)\n",
                output.c_str(), static_cast<unsigned long long>(report.outputSize),
                request.stubPath.c_str(), static_cast<unsigned long long>(report.payloadOffset),
                static_cast<unsigned long long>(report.archiveOffset),
                static_cast<unsigned long long>(report.mainHeaderOffset));
    for (const std::string& v : volumes) std::printf("%s\n", v.c_str());
    return 0;
}

}  // namespace zbx::tool

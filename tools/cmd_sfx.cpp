// zobrix sfx: builds a self-extracting installer from a stub, a language
// text, the installer settings and an archive (given, or created from paths
// with the create command's options).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "tool_version.h"
#include "tools/archive_argument.h"
#include "tools/cli_options.h"
#include "tools/command_table.h"
#include "tools/create_hooks.h"
#include "tools/create_request.h"
#include "tools/sfx_inputs.h"
#include "tools/sfx_signing.h"
#include "tools/tool_common.h"
#include "tools/verify_written.h"
#include "tools/windows_name_check.h"
#include "writer/pe_identity.h"
#include "writer/sfx_builder.h"

namespace zbx::tool {

namespace {

namespace fs = std::filesystem;

// Builds an installer by joining a stub, a language text, settings and an archive, then signs and
// tests the result if asked. addSfxCommand collects the options into a shared SfxRequest; its
// callback replays the settings in command-line order and calls runSfx. That function settles all
// inputs first, puts the identity into a temporary copy of the stub, packs the paths where needed,
// and calls buildSfx. Signing has to follow the build, and the test has to follow signing, because
// each works on the finished output file. Temporary archives and volumes are removed on the
// failure paths after packing.
const char kFooter[] =
    "Settings (each also a line of the config file's [sfx] section); texts take \\n\n"
    "for a line break and \\t for a tab. One ARCHIVE file is used as it is; otherwise\n"
    "the paths are packed first with the create command's options. --sign signs the\n"
    "finished installer as a whole (stub and payload included); the certificate must\n"
    "come from the root the stub trusts (zobrix stub-info STUB). A Win32 installer is\n"
    "signed so that it can be code-signed afterwards (osslsigncode, signtool).\n"
    "--volume-size SIZE (k, m, g) splits the installer into files of at most SIZE\n"
    "bytes: OUTPUT, then OUTPUT's name with .001, .002, ... (the stub and the payload\n"
    "count towards the first file). The finished installer's archive is tested\n"
    "(every entry and its CRC); --no-verify skips that.\n"
    "Stub lookup: ZOBRIX_STUB_WIN32 / ZOBRIX_STUB_LINUX, beside this program, in\n"
    "../lib/zobrix of an installed one, or the build trees build/win32 and\n"
    "build/native of the source tree it was built in. Languages: --languages-dir,\n"
    "ZOBRIX_LANGUAGES, ../share/zobrix/languages of an installed program, or\n"
    "languages/ near this program.\n";

// Appended to the message by usageError, so a wrong call also shows the right form.
const char kUsageLine[] = "usage: zobrix sfx -o OUTPUT [OPTIONS] ARCHIVE-or-PATH...";

// Gives an empty path when the system does not tell where the program is. ancestors() then returns
// an empty list, and the searches fall back on the environment or an explicit option.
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

// The program's folder and those above it, nearest first, at most seven. For
// /src/build/native/tools/zobrix that is /src/build/native/tools, /src/build/native, /src/build,
// /src and /. The callers take front() as the program's own folder, so the order matters.
std::vector<fs::path> ancestors() {
    std::vector<fs::path> out;
    fs::path at = ownProgram().parent_path();
    for (int i = 0; i < 7 && !at.empty(); ++i) {
        out.push_back(at);
        // The root is its own parent; without this stop it would be added again until the count
        // ran out.
        if (at == at.parent_path()) break;
        at = at.parent_path();
    }
    return out;
}

// The error_code overload keeps a missing or unreadable path from throwing; it counts as no file.
bool isFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Searches in a fixed order: the environment variable, places relative to the program, then build
// trees above it. The first hit wins, and an empty string means none was found. A value other than
// "win32" selects the Linux stub, so the caller passes just the two known names.
std::string findStub(const std::string& which) {
    bool win32 = which == "win32";
    const char* env = std::getenv(win32 ? "ZOBRIX_STUB_WIN32" : "ZOBRIX_STUB_LINUX");
    // The variable's path is returned without a look at the disk. A wrong one therefore does not
    // fall through to another stub but fails later, when the file is read.
    if (env && *env) return env;
    const char* name = win32 ? "zobrix-sfx.exe" : "zobrix-sfx";
    std::vector<fs::path> places = ancestors();
    if (!places.empty()) {
        fs::path self = places.front();
        for (const fs::path& p :
             {self / name, self / ZOBRIX_STUBS_FROM_BIN / name, self / ".." / "shell" / name}) {
            if (isFile(p)) return p.lexically_normal().string();
        }
    }
    // Covers a program run from its build tree: from /src/build/native/tools the walk reaches
    // /src, where build/win32/shell/zobrix-sfx.exe is tried.
    for (const fs::path& a : places) {
        fs::path p = a / "build" / (win32 ? "win32" : "native") / "shell" / name;
        if (isFile(p)) return p.string();
    }
    return std::string();
}

// An explicit folder, then ZOBRIX_LANGUAGES, decide alone: the path is composed and returned even
// if no such file exists, and reading it reports the problem. Only the search around the program
// checks for the file, so an empty result means that search failed.
std::string findLanguageFile(const std::string& code, const std::string& folder) {
    std::string name = code + ".txt";
    if (!folder.empty()) return (fs::path(folder) / name).string();
    const char* env = std::getenv("ZOBRIX_LANGUAGES");
    if (env && *env) return (fs::path(env) / name).string();
    std::vector<fs::path> places = ancestors();
    if (!places.empty()) {
        fs::path installed = places.front() / ZOBRIX_DATA_FROM_BIN / "languages" / name;
        if (isFile(installed)) return installed.lexically_normal().string();
    }
    for (const fs::path& a : places) {
        for (const fs::path& p :
             {a / "languages" / name, a / "share" / "zobrix" / "languages" / name}) {
            if (isFile(p)) return p.string();
        }
    }
    return std::string();
}

// Binary mode keeps line endings and the bytes of stubs and icons unchanged on Windows. When the
// file cannot be opened, out is left as it was.
bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Does this single file hold an archive in its first 256 KiB?
bool holdsArchive(const std::string& path) {
    // Folders and missing paths stop here, so they count as input to pack.
    if (!isFile(path)) return false;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> start(kArchiveHeaderWindow);
    in.read(reinterpret_cast<char*>(start.data()), static_cast<std::streamsize>(start.size()));
    // A file shorter than the window is cut to the bytes really read, so the header search does
    // not run over the zero filling behind them.
    start.resize(static_cast<size_t>(in.gcount()));
    return findMainHeader(start) >= 0;
}

// The files after the first of a multi-volume installer at `output`, as far
// as they exist: OUTPUT's name with .001, .002, ...
std::vector<std::string> installerVolumes(const std::string& output) {
    std::vector<std::string> out;
    // The volumes replace the extension instead of following it: out/setup.exe gives
    // out/setup.001.
    fs::path base = fs::path(output).parent_path() / fs::path(output).stem();
    for (unsigned k = 1;; ++k) {
        char extension[16];
        // Pads to three digits: 7 gives .007, 42 gives .042 and 100 gives .100.
        std::snprintf(extension, sizeof extension, k < 10 ? ".00%u" : k < 100 ? ".0%u" : ".%u", k);
        std::string name = base.string() + extension;
        // The first gap ends the search: with .001, .002 and .004 present, .004 is not returned.
        if (!isFile(name)) return out;
        out.push_back(name);
    }
}

// Clean-up that ignores errors, so a file that is already gone does not hide the failure being
// reported. An empty packed name removes nothing.
void removeAll(const std::string& packed, const std::vector<std::string>& volumes) {
    std::error_code ec;
    fs::remove(packed, ec);
    for (const std::string& v : volumes) fs::remove(v, ec);
}

// For problems with files or content; a wrong command line goes through usageError instead, which
// also shows the usage.
int fail(const std::string& message) {
    return reportFailure("sfx: " + message, kExitIncomplete);
}

int usageError(const std::string& message) {
    return badUsage("sfx: " + message + " (" + kUsageLine + ")");
}

// Everything one run needs. runSfx takes it by non-const reference and completes the nested create
// and signing options as it goes, so a request serves for one run.
struct SfxRequest {
    std::string output, stub = "win32", config, language, languagesDir;
    // Name and value pairs in the order they are to be applied; a name may occur more than once,
    // and the last one counts.
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::string> inputs;
    std::string volumeSize;            // --volume-size: a multi-volume installer
    bool allowMissingProgram = false;  // the run command need not be in the archive
    bool verify = true;                // --no-verify: the installer is not tested
    bool badSet = false;               // a --set without NAME=VALUE
    InstallerIdentity identity;        // version texts and icon of a Win32 installer
    std::string iconFile;
    CreateRequest create;         // how paths are packed
    CreateCryptoOptions signing;  // --sign, --certificate, --digest of the installer
};

// True when an option asks for packing. It decides what a single archive argument means: without
// such options the archive is used as it is, with one of them it is packed like any other file. A
// level of 0 counts as given, since unset is negative. A packing option added to CreateRequest
// must be added here as well.
bool hasPackingOptions(const CreateRequest& c) {
    return !c.method.empty() || c.level >= 0 || !c.window.empty() || !c.filter.empty() || c.solid ||
           !c.excludes.empty() || c.commentGiven || !c.commentEncoding.empty() ||
           !c.crypto.encryption.empty() || c.crypto.encryptHeaders ||
           c.crypto.common.havePassword || c.crypto.common.haveHeaderPassword ||
           !c.crypto.common.rootKeyFile.empty() || c.crypto.common.ignoreSignature;
}

// The order of the steps matters. Checks that need no output come first, the stub copy must exist
// before the head size is measured, and the archive must be final before its facts are read.
// Returns 0, or the status of the step that failed.
int runSfx(SfxRequest& r) {
    if (r.badSet) return usageError("--set needs NAME=VALUE");
    if (r.output.empty()) return usageError("-o OUTPUT is required");
    if (r.output == "-")
        return usageError("the installer is signed and checked in place: -o needs a file");
    CreateCryptoOptions& signing = r.signing;
    const bool sign = !signing.signKeyFile.empty();
    if (sign) {
        // The options the signature needs: root key, header passwords.
        signing.common = r.create.crypto.common;
        signing.encryptHeaders = r.create.crypto.encryptHeaders;
        // finishCreatedArchive is a hook tested for presence before use; a build without signing
        // stops here, before files are written.
        if (!finishCreatedArchive) return usageError("signing is not built in");
        // An archive made earlier lacks the mark set below, so signing insists on packing the
        // paths itself.
        if (r.inputs.size() == 1 && holdsArchive(r.inputs[0]))
            return usageError("--sign packs the paths itself; give the paths, not an archive");
        r.create.crypto.markSigned = true;
    } else if (!signing.certificateFile.empty() || !signing.digest.empty()) {
        return usageError("--certificate and --digest go with --sign KEY");
    }
    if (r.inputs.empty()) return usageError("give an archive or the paths to pack");

    SfxBuildRequest request;
    request.outputPath = r.output;
    std::string message;
    std::string language = r.language;
    if (!r.config.empty()) {
        std::string configLanguage;
        // The config file's settings go in first, so that the command line's, applied next, can
        // override them. Its language is used when --language is absent.
        if (!readSfxConfigFile(r.config, request.settings, configLanguage, message)) {
            return fail(message);
        }
        if (language.empty()) language = configLanguage;
    }
    for (const auto& [name, text] : r.settings) {
        if (!setSfxSetting(request.settings, name, text, message)) return usageError(message);
    }

    if (language.empty()) language = "en";
    std::string languageFile = language;
    // What does not look like a language name is taken as a file path. languageCode is then left
    // unset, as it is for a file found under an unknown name.
    if (isLanguageName(language)) {
        // A name in any case; a file of that name only when no language is.
        std::vector<std::string> known =
            knownLanguages(r.languagesDir, findLanguageFile("en", r.languagesDir));
        std::string name;
        if (resolveLanguageName(language, known, name, message)) {
            request.languageCode = name;
            languageFile = findLanguageFile(name, r.languagesDir);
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
    // The text goes into the installer as Windows-1252. A character outside that set ends the run
    // rather than being replaced.
    if (!utf8ToWindows1252(rawLanguage, request.languageText)) {
        return fail(languageFile + " has characters outside Windows-1252");
    }

    // Only these two exact words start a search; anything else is the path of a stub.
    if (r.stub == "win32" || r.stub == "linux") {
        request.stubPath = findStub(r.stub);
        if (request.stubPath.empty()) {
            return fail("cannot find the " + r.stub + " stub (zobrix-sfx" +
                        (r.stub == "win32" ? ".exe" : "") + "); build it or set ZOBRIX_STUB_" +
                        (r.stub == "win32" ? "WIN32" : "LINUX"));
        }
    } else {
        request.stubPath = r.stub;
    }

    // Signing packs the paths itself (the archive is marked for the signature).
    const bool packs = sign || r.inputs.size() != 1 || hasPackingOptions(r.create);
    if (!checkSfxSigning(request.stubPath, sign, packs ? std::string() : r.inputs[0], signing,
                         message))
        return fail(message);
    // request.stubPath is about to point at a temporary copy. The later checks of the archive
    // against the stub use the path the user gave.
    const std::string stubGiven = request.stubPath;

    // The installer's own version texts and icon go into a copy of the stub.
    ArchiveArgument stubCopy;
    // message serves as the buffer for the icon's bytes here; they are moved into the identity
    // before message is used for errors again.
    if (!r.iconFile.empty() && !readFile(r.iconFile, message))
        return fail("cannot read " + r.iconFile + ": " + systemErrorText(lastSystemError()));
    if (!r.iconFile.empty()) r.identity.icon.assign(message.begin(), message.end());
    // Kept for the final report, which would otherwise name the temporary copy.
    std::string stubShown = request.stubPath;
    {
        // The block's end closes the output stream, so the copy is complete on disk before
        // sfxHeadSize and buildSfx use it. stubCopy itself is declared outside, since its path is
        // needed until the build.
        std::string stubBytes;
        if (!readFile(request.stubPath, stubBytes)) return fail("cannot read " + request.stubPath);
        std::vector<uint8_t> bytes(stubBytes.begin(), stubBytes.end());
        if (!applyInstallerIdentity(bytes, r.identity, message)) return usageError(message);
        if (!stubCopy.prepareOutput("-", message)) return fail(message);
        std::ofstream out(stubCopy.path(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out.good()) return fail("cannot write " + stubCopy.path());
        request.stubPath = stubCopy.path();
    }

    std::string packed;
    std::vector<std::string> volumes;  // the installer's files after the first
    if (!r.volumeSize.empty()) {
        uint64_t size = 0, head = 0;
        if (!parseByteSize(r.volumeSize, size)) return usageError("--volume-size needs a size");
        if (sign) return usageError("--sign covers one file; it does not go with --volume-size");
        if (!packs && holdsArchive(r.inputs[0]))
            return usageError("--volume-size packs the paths itself; give the paths");
        // Measures what precedes the archive in the first file. It depends on the stub copy, the
        // settings and the language text, so the request must be filled in by now.
        if (!sfxHeadSize(request, head, message)) return fail(message);
        // At least 256 bytes must be left for the archive: with a head of 400000 bytes, 400255 is
        // refused and 400256 accepted.
        if (size < head + 256) {
            return fail("--volume-size " + r.volumeSize + " leaves no room in the first file: " +
                        "the stub and the payload take " + std::to_string(head) + " bytes");
        }
        // The stub looks for OUTPUT's name with .001, .002, ...: the packed
        // archive's name gives its volumes those names. An earlier build's
        // volumes go first, as -o replaces the output.
        fs::path base = fs::path(r.output).parent_path() / fs::path(r.output).stem();
        packed = base.string() + ".zobrix-archive";
        // Needed for correct clean-up and reporting too: if five volumes lay here and the new
        // build made three, installerVolumes would count the old .004 and .005 as new.
        removeAll(std::string(), installerVolumes(r.output));
        r.create.volumeSize = std::to_string(size);
        // The head shares the first file with the archive. For a size of 1000000 and a head of
        // 400000, the first archive volume gets 600000 bytes and the later ones 1000000 each.
        r.create.firstVolumeSize = std::to_string(size - head);
    }
    // Here packed is still empty, since --volume-size with a ready archive was refused above. The
    // clean-up below relies on that: an empty packed means the archive is the user's own and must
    // not be deleted.
    if (!packs && holdsArchive(r.inputs[0])) {
        request.archivePath = r.inputs[0];
    } else {
        if (packed.empty()) packed = r.output + ".zobrix-archive";
        r.create.archive = packed;
        r.create.paths = r.inputs;
        r.create.verify = false;  // the finished installer is tested below
        int status = runCreate(r.create);
        // Collected before the status is looked at, so that volumes left by a failed run are
        // removed as well.
        if (!r.volumeSize.empty()) volumes = installerVolumes(r.output);
        if (status != 0) {
            removeAll(packed, volumes);
            return status;
        }
        request.archivePath = packed;
    }

    std::string refusal = windowsNameRefusal(stubGiven, request.archivePath);
    if (!refusal.empty()) {
        if (!packed.empty()) removeAll(packed, volumes);
        return fail(refusal);
    }
    SfxArchiveFacts facts;
    if (!readSfxArchiveFacts(request.archivePath, stubGiven, r.create.crypto.common, facts,
                             message)) {
        if (!packed.empty()) removeAll(packed, volumes);
        return fail(message);
    }
    if (!facts.namesKnown && !r.allowMissingProgram)
        warn(
            "sfx: the archive's names cannot be read here; the run command and wait program "
            "are not checked");
    // Makes the names count as unknown for the build, after the warning above, so someone who
    // asked for this is not warned about it.
    if (r.allowMissingProgram) facts.namesKnown = false;
    // The request holds just a pointer; facts must live until buildSfx has returned.
    request.facts = &facts;
    SfxBuildReport report;
    bool ok = buildSfx(request, report, message);
    // The packed archive is temporary and goes in either case. Its further volumes are part of the
    // installer, so they go only when the build failed.
    if (!packed.empty()) removeAll(packed, ok ? std::vector<std::string>() : volumes);
    for (const std::string& w : report.warnings) {
        // Signing below covers the whole installer.
        if (sign && w.rfind("the archive is signed", 0) == 0) continue;
        warn("sfx: " + w);
    }
    if (!ok) return fail(message);
    // Works on the output in place. If it fails, the unsigned installer is deleted, so that it
    // cannot be mistaken for a signed one.
    if (sign && !finishCreatedArchive(signing, {systemPathOf(r.output)}, message)) {
        std::error_code ec;
        fs::remove(r.output, ec);
        return fail(message);
    }
    if (r.verify) {
        // Runs after signing and so tests the file in its final form. A status other than 0 ends
        // the run before success is reported.
        if (int status =
                verifyOrDiscard(r.output, {systemPathOf(r.output)}, r.create.crypto.common))
            return status;
    }
    // Signing adds its block: report the file as it is now.
    std::error_code sizeError;
    uintmax_t finalSize = fs::file_size(r.output, sizeError);
    // If the size cannot be read, the figure from the build report stands.
    if (!sizeError) report.outputSize = finalSize;
    char line[512];
    std::snprintf(line, sizeof line,
                  "%s: %llu bytes (stub %s, payload at %llu, archive at %llu, main header at %llu)",
                  r.output.c_str(), static_cast<unsigned long long>(report.outputSize),
                  stubShown.c_str(), static_cast<unsigned long long>(report.payloadOffset),
                  static_cast<unsigned long long>(report.archiveOffset),
                  static_cast<unsigned long long>(report.mainHeaderOffset));
    say(line);
    for (const std::string& v : volumes) say(v);
    return 0;
}

}  // namespace

void addSfxCommand(CLI::App& program, int& status) {
    // Shared with the callbacks, which run after this function has returned; the options write
    // straight into its fields.
    auto r = std::make_shared<SfxRequest>();
    CLI::App* c = program.add_subcommand("sfx", "build a self-extracting installer");
    c->add_option("inputs", r->inputs, "one archive used as it is, or the paths to pack")
        ->type_name("ARCHIVE-or-PATH")
        ->take_all();
    c->add_option("-o,--output", r->output, "the installer to write (a file: not -)")
        ->type_name("OUTPUT");
    c->add_option("--stub", r->stub, "win32 (default), linux or the path of a stub")
        ->type_name("STUB");
    c->add_option("--config", r->config, "installer settings file (see zobrix-installer.ini(5))")
        ->type_name("FILE");
    c->add_option("--language", r->language, "de, en (default) or a language text file")
        ->type_name("LANG");
    c->add_option("--languages-dir", r->languagesDir, "where de.txt and en.txt are")
        ->type_name("DIR");
    // Settings count in command-line order: of two that set one field, the
    // later wins (as in the config file, which they all override).
    struct Setting {
        CLI::Option* option;
        std::string name;   // "" for --set NAME=VALUE
        std::string fixed;  // the value of a flag
    };
    auto settings = std::make_shared<std::vector<Setting>>();
    auto setting = [&](const char* option, const char* help, const char* type) {
        CLI::Option* o = c->add_option(option)->description(help)->type_name(type);
        // Each occurrence takes exactly one value and repeats are kept, so in "--mode 1 setup.exe"
        // the file name remains an input.
        o->take_all()->allow_extra_args(false);
        // Skipping the two dashes gives the setting's name: --run-command becomes run-command.
        settings->push_back({o, option + 2, ""});
    };
    auto flag = [&](const char* option, const char* name, const char* value, const char* help) {
        settings->push_back({c->add_flag(option)->description(help), name, value});
    };
    setting("--run-command", "program inside the archive (default setup.exe)",
            "PROGRAM[|PARAMETERS]");
    setting("--wait-program", "program whose processes are waited for", "NAME");
    setting("--welcome-text", "text of the main dialog", "TEXT");
    setting("--about-text", "text of the about box", "TEXT");
    setting("--message-caption", "caption of the message shown first", "TEXT");
    setting("--message-text", "message shown first", "TEXT");
    setting("--message-style", "style of that message: 0, 1, 2 or 3", "N");
    setting("--mode", "run mode", "N");
    setting("--extract-folder", "extraction folder setting", "TEXT");
    setting("--folder-run-command", "folder run command setting", "TEXT");
    flag("--silent", "silent", "1", "no dialog and no message boxes");
    flag("--no-silent", "silent", "0", "the dialog run");
    flag("--overwrite-without-asking", "overwrite-without-asking", "1",
         "replace files without a question");
    flag("--pass-exit-code", "passExitCode", "1",
         "end with the setup program's exit code (default: the installer's own)");
    setting("--set", "any field by name (spare1..spare5 too)", "NAME=VALUE");
    // Must directly follow the --set line, as it changes the entry added last. The empty name
    // tells the callback to take the name from the value.
    settings->back().name.clear();
    c->add_option("--product-name", r->identity.productName,
                  "product name in the installer's version resource (Win32)")
        ->type_name("TEXT");
    c->add_option("--product-version", r->identity.productVersion,
                  "file and product version of the installer, as 1.2.3 (Win32)")
        ->type_name("VERSION");
    c->add_option("--company", r->identity.company, "company name of the installer (Win32)")
        ->type_name("TEXT");
    c->add_option("--description", r->identity.description,
                  "file description of the installer (Win32)")
        ->type_name("TEXT");
    c->add_option("--icon", r->iconFile,
                  "program icon of the installer, an .ico that fits the stub's icon (Win32)")
        ->type_name("FILE.ico");
    c->add_option("--sign", r->signing.signKeyFile, "sign the finished installer with KEYFILE")
        ->type_name("KEYFILE");
    c->add_option("--certificate", r->signing.certificateFile, "the signer's certificate")
        ->type_name("CERT");
    c->add_option("--digest", r->signing.digest, "md5, sha256 or sha512 (default)")
        ->type_name("DIGEST");
    c->add_option("--volume-size", r->volumeSize,
                  "split the installer into files of at most SIZE bytes (k/m/g)")
        ->type_name("SIZE");
    c->add_flag("--allow-missing-program", r->allowMissingProgram,
                "build although the run command or wait program is no file of the archive");
    c->add_flag_callback(
        "--no-verify", [r] { r->verify = false; },
        "skip the test of the finished installer's archive");
    addPackingOptions(*c, r->create);
    c->footer(kFooter);
    // Replays the settings in the order typed. parse_order() has an option once for each
    // occurrence, and seen counts which of its values is due. "--mode 1 --set mode=2 --mode 0"
    // gives mode 1, then 2, then 0, so 0 is what stays.
    c->callback([r, c, settings, &status] {
        std::map<const CLI::Option*, size_t> seen;
        for (const CLI::Option* o : c->parse_order())
            for (const Setting& s : *settings) {
                if (s.option != o) continue;
                size_t k = seen[o]++;
                if (!s.fixed.empty()) {
                    r->settings.emplace_back(s.name, s.fixed);
                    continue;
                }
                const std::vector<std::string>& values = o->results();
                if (k >= values.size()) continue;
                const std::string& v = values[k];
                // The first equals sign divides, so a=b=c sets a to b=c. Text without one sets
                // badSet, which runSfx reports, as the callback itself returns no status.
                size_t eq = v.find('=');
                if (!s.name.empty())
                    r->settings.emplace_back(s.name, v);
                else if (eq == std::string::npos)
                    r->badSet = true;
                else
                    r->settings.emplace_back(v.substr(0, eq), v.substr(eq + 1));
            }
        status = runSfx(*r);
    });
}

}  // namespace zbx::tool

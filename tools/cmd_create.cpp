// zobrix create ARCHIVE PATH... [-m METHOD] [-0..-9 | --level N] [--solid]
//   [--volume-size SIZE] [--comment TEXT] [--comment-encoding ansi|oem|utf16]
#include <cstdio>
#include <cstdlib>

#include "tools/command_table.h"
#include "tools/create_hooks.h"
#include "tools/tool_common.h"
#include "tools/verify_written.h"
#include "tools/windows_name_check.h"
#include "writer/archive_writer.h"
#include "writer/lz_encoder.h"

namespace zbx::tool {

ConfigureCreateCrypto configureCreateCrypto = nullptr;
FinishCreatedArchive finishCreatedArchive = nullptr;

namespace {

const char kCreateHelp[] =
    "usage: zobrix create ARCHIVE PATH... [options]\n"
    "  PATH              a file or a folder with everything in it; a folder given as\n"
    "                    DIR/ or . stores its contents at the top level\n"
    "  -m METHOD         0 stored (default), 1-4 LZ with prefix codes, 5 lossless audio,\n"
    "                    6 PPM text model, 7 range-coded LZ; with methods 1-4, 6 and 7\n"
    "                    a WAV file gets method 5 when that comes out smaller\n"
    "  -0 .. -9          level (0 = stored, 1 fastest .. 9 best); --level N the same\n"
    "  --window SIZE     window size of the LZ methods (power of two, k/m suffix):\n"
    "                    methods 1-4 32k to 8m, method 7 up to 1g; default by level\n"
    "  --filter auto|none|x86|delta|image   output filter of methods 1-4 (default auto)\n"
    "  --solid           entries continue each other's compression state\n"
    "  --volume-size SIZE  split into volumes of SIZE bytes (k, m, g suffixes):\n"
    "                    ARCHIVE, then .001, .002, ...\n"
    "  --first-volume-size SIZE  less room in the first volume (an installer's stub)\n"
    "  --comment TEXT    the archive comment\n"
    "  --comment-encoding ansi|oem|utf16   how the comment is stored (default ansi)\n"
    "  -p, --password PASS, --password-file FILE   encrypt entry data\n"
    "  --encryption aes128|aes256, --encrypt-headers, --header-password PASS\n"
    "  --sign KEYFILE --certificate CERT [--digest md5|sha256|sha512]\n"
    "                    sign the finished archive (default digest sha512)\n"
    "  --mark-signed     mark the archive as signed; the signature is added later\n"
    "  --no-verify       skip the test of the written archive (every entry is\n"
    "                    decoded and its CRC checked before success is reported)\n";

bool parseSize(const std::string& text, uint64_t& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (end == text.c_str()) return false;
    std::string suffix(end);
    uint64_t scale = 1;
    if (suffix == "k" || suffix == "K")
        scale = 1024;
    else if (suffix == "m" || suffix == "M")
        scale = 1024 * 1024;
    else if (suffix == "g" || suffix == "G")
        scale = 1024ull * 1024 * 1024;
    else if (!suffix.empty())
        return false;
    out = uint64_t(v) * scale;
    return true;
}

}  // namespace

int createCommand(const std::vector<std::string>& args) {
    CreateCryptoOptions crypto;
    WriterOptions options;
    options.encoder.method = 0;
    std::string archive;
    std::vector<std::string> paths;
    bool methodGiven = false;
    bool verify = true;
    for (size_t i = 0; i < args.size(); ++i) {
        int taken = parseCommonOption(args, i, crypto.common);
        if (taken < 0) return badUsage("bad option");
        if (taken) continue;
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            std::fputs(kCreateHelp, stdout);
            std::fputs(lzEncoderHelpText(), stdout);
            return 0;
        } else if (a == "-m" || a == "--method") {
            if (!value(v) || v.size() != 1 || v[0] < '0' || v[0] > '7')
                return badUsage("-m needs a method 0 to 7");
            options.encoder.method = uint32_t(v[0] - '0');
            methodGiven = true;
        } else if (a.size() == 2 && a[0] == '-' && a[1] >= '0' && a[1] <= '9') {
            options.encoder.level = a[1] - '0';
        } else if (a == "--level") {
            if (!value(v) || v.size() != 1 || v[0] < '0' || v[0] > '9')
                return badUsage("--level needs 0 to 9");
            options.encoder.level = v[0] - '0';
        } else if (a == "--window") {
            uint64_t size = 0;
            if (!value(v) || !parseSize(v, size) || size == 0 || size > (1ull << 30) ||
                (size & (size - 1)))
                return badUsage("--window needs a power of two up to 1g");
            options.encoder.windowSize = uint32_t(size);
        } else if (a == "--filter") {
            if (!value(v)) return badUsage("--filter needs auto, none, x86, delta or image");
            if (v == "auto")
                options.encoder.filter = FilterChoice::kAuto;
            else if (v == "none")
                options.encoder.filter = FilterChoice::kNone;
            else if (v == "x86")
                options.encoder.filter = FilterChoice::kX86;
            else if (v == "delta")
                options.encoder.filter = FilterChoice::kDelta;
            else if (v == "image")
                options.encoder.filter = FilterChoice::kImage;
            else
                return badUsage("--filter needs auto, none, x86, delta or image");
        } else if (a == "--solid") {
            options.solid = true;
        } else if (a == "--volume-size") {
            if (!value(v) || !parseSize(v, options.volumeSize) || options.volumeSize < 256)
                return badUsage("--volume-size needs a size of at least 256 bytes");
        } else if (a == "--first-volume-size") {
            // zobrix sfx: the installer's stub and payload share the first file.
            if (!value(v) || !parseSize(v, options.firstVolumeSize) ||
                options.firstVolumeSize < 256)
                return badUsage("--first-volume-size needs a size of at least 256 bytes");
        } else if (a == "--comment") {
            if (!value(options.comment.text)) return badUsage("--comment needs a text");
            options.comment.text = argumentToUtf8(options.comment.text);
        } else if (a == "--comment-encoding") {
            if (!value(v)) return badUsage("--comment-encoding needs ansi, oem or utf16");
            if (v == "ansi")
                options.comment.encoding = CommentEncoding::kAnsi;
            else if (v == "oem")
                options.comment.encoding = CommentEncoding::kOem;
            else if (v == "utf16")
                options.comment.encoding = CommentEncoding::kUtf16;
            else
                return badUsage("--comment-encoding needs ansi, oem or utf16");
        } else if (a == "--encryption") {
            if (!value(crypto.encryption)) return badUsage("--encryption needs aes128 or aes256");
        } else if (a == "--encrypt-headers") {
            crypto.encryptHeaders = true;
        } else if (a == "--sign") {
            if (!value(crypto.signKeyFile)) return badUsage("--sign needs a key file");
        } else if (a == "--certificate") {
            if (!value(crypto.certificateFile)) return badUsage("--certificate needs a file");
        } else if (a == "--digest") {
            if (!value(crypto.digest)) return badUsage("--digest needs md5, sha256 or sha512");
        } else if (a == "--mark-signed") {
            crypto.markSigned = true;
        } else if (a == "--no-verify") {
            verify = false;
        } else if (a.size() > 1 && a[0] == '-') {
            return badUsage("unknown option " + a);
        } else if (archive.empty()) {
            archive = a;
        } else {
            paths.push_back(a);
        }
    }
    if (archive.empty() || paths.empty()) return badUsage("create needs an archive and paths");
    // Entries encrypted with an empty password could not be extracted.
    if ((crypto.common.havePassword && crypto.common.password.empty()) ||
        (crypto.common.haveHeaderPassword && crypto.common.headerPassword.empty()))
        return badUsage("the password is empty: give one, or leave the option out");
    if (options.encoder.level == 0 && !methodGiven) options.encoder.method = 0;
    if (options.encoder.level == 0) options.encoder.level = 1;
    options.encoder.solid = options.solid;
    bool wantsCrypto = crypto.common.havePassword || crypto.encryptHeaders ||
                       crypto.common.haveHeaderPassword || !crypto.signKeyFile.empty() ||
                       !crypto.encryption.empty() || !crypto.certificateFile.empty() ||
                       !crypto.digest.empty() || crypto.markSigned;
    std::string error;
    if (wantsCrypto) {
        if (!configureCreateCrypto) return badUsage("encryption and signing are not built in yet");
        if (!configureCreateCrypto(crypto, options, error)) return badUsage(error);
    }
    ArchiveWriter writer(options);
    for (const std::string& p : paths) {
        std::string system = systemPathOf(p);
        bool contents = p == "." || (p.size() > 1 && (p.back() == '/' || p.back() == '\\'));
        if (system.empty() || !writer.addPath(system, error, contents ? "." : "")) {
            std::fprintf(stderr, "zobrix: %s\n", error.empty() ? p.c_str() : error.c_str());
            return reportEngineError(kErrOpenFailed, p);
        }
    }
    warnAboutWindowsNames(writer.items());
    if (!writer.write(systemPathOf(archive), error)) {
        std::fprintf(stderr, "zobrix: %s\n", error.c_str());
        bool method = error.find("compressor") != std::string::npos ||
                      error.find("method") != std::string::npos;
        return reportEngineError(method ? kErrUnknownMethod : kErrOpenFailed, archive);
    }
    if (finishCreatedArchive && !crypto.signKeyFile.empty() &&
        !finishCreatedArchive(crypto, writer.volumes(), error)) {
        std::fprintf(stderr, "zobrix: %s\n", error.c_str());
        return reportEngineError(kErrOpenFailed, archive);
    }
    if (verify) return verifyOrDiscard(archive, writer.volumes(), crypto.common);
    return 0;
}

}  // namespace zbx::tool

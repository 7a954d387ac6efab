// zobrix create: an archive from files and folders, compressed, split into
// volumes, encrypted or signed as the options say.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "common/exit_codes.h"
#include "engine/archive_engine.h"
#include "files/shared_helpers.h"
#include "tools/archive_argument.h"
#include "tools/cli_options.h"
#include "tools/command_table.h"
#include "tools/create_request.h"
#include "tools/failure_reason.h"
#include "tools/progress_bar.h"
#include "tools/tool_common.h"
#include "tools/verify_written.h"
#include "tools/windows_name_check.h"
#include "writer/archive_writer.h"
#include "writer/audio_wav.h"
#include "writer/lz_encoder.h"

namespace zbx::tool {

// Both hooks are null until other code sets them. This one is called before the writer exists and
// can still change its options; while it is null, runCreate refuses each encryption or signing
// option.
ConfigureCreateCrypto configureCreateCrypto = nullptr;
// Called once the volumes are written, and only when a signing key was named.
FinishCreatedArchive finishCreatedArchive = nullptr;

namespace {

// The best size for the time on mixed input (see the help text).
constexpr uint32_t kDefaultMethod = 2;

const char kMethodsHelp[] =
    "Methods (-m METHOD): 0 stored, 1-4 LZ with prefix codes, 5 lossless audio (WAV\n"
    "files only; others are stored), 6 PPM text model, 7 range-coded LZ.\n"
    "The default is -m 2 at level 5: on a mix of sources and programs it packs to a\n"
    "third at about 4 MiB/s and extracts at over 100 MiB/s; -m 7 packs some 15%\n"
    "smaller at a quarter of the speed (and extracts 5 times slower), -m 6 suits\n"
    "text but extracts as slowly as it packs. -0 or -m 0 stores.\n"
    "With methods 1-4, 6 and 7 a WAV file gets method 5 when that comes out smaller.\n"
    "--window: methods 1-4 take 32k to 8m, method 7 32k to 32m (a power of two).\n"
    "A PATH given as DIR/ or . stores the folder's contents at the top level.\n";

// The names end with a null pointer. Callers cast the index to an enum, so the order of a name
// table must follow that enum. When nothing matches, index is left alone.
bool parseChoice(const std::string& text, const char* const* names, int& index) {
    for (int i = 0; names[i]; ++i)
        if (text == names[i]) {
            index = i;
            return true;
        }
    return false;
}

// Fills the writer's options from the request; false with a usage message.
bool writerOptionsFor(const CreateRequest& r, WriterOptions& options, std::string& problem) {
    options.encoder.method = kDefaultMethod;
    // Remembered because level 0 further down means "stored" only when the user did not name a
    // method.
    bool methodGiven = !r.method.empty();
    if (methodGiven) {
        if (r.method.size() != 1 || r.method[0] < '0' || r.method[0] > '7') {
            problem = "-m needs a method 0 to 7";
            return false;
        }
        options.encoder.method = uint32_t(r.method[0] - '0');
    }
    // A negative level means that none was given, so the encoder's own default stays.
    if (r.level >= 0) options.encoder.level = r.level;
    if (!r.window.empty()) {
        uint64_t size = 0;
        uint32_t m = options.encoder.method;
        uint64_t most = m == 7 ? 32ull << 20 : 8ull << 20;
        if (m == 0 || m == 5 || m == 6) {
            problem = "--window applies to methods 1-4 and 7 only";
            return false;
        }
        // size & (size - 1) is zero only for a power of two. For 96k it is 98304 & 98303 = 65536,
        // so that window is refused. The upper limit is 8 MiB, or 32 MiB for method 7.
        if (!parseSize(r.window, size) || size < 32768 || size > most || (size & (size - 1))) {
            problem = std::string("--window of method ") + char('0' + m) +
                      " needs a power of two from 32k to " + (m == 7 ? "32m" : "8m");
            return false;
        }
        options.encoder.windowSize = uint32_t(size);
    }
    if (!r.filter.empty()) {
        // This order sets the FilterChoice value and is not the order the usage message lists, so
        // a new filter has to go where the enum has it.
        static const char* const names[] = {"auto", "none", "delta", "image", "x86", nullptr};
        int i = 0;
        if (!parseChoice(r.filter, names, i)) {
            problem = "--filter needs auto, none, x86, delta or image";
            return false;
        }
        options.encoder.filter = FilterChoice(i);
    }
    options.solid = r.solid;
    // parseSize stores straight into the options. An option left out keeps the writer's default,
    // and runCreate later takes a nonzero volumeSize to mean a split archive.
    if (!r.volumeSize.empty() &&
        (!parseSize(r.volumeSize, options.volumeSize) || options.volumeSize < 256)) {
        problem = "--volume-size needs a size of at least 256 bytes";
        return false;
    }
    if (!r.firstVolumeSize.empty() &&
        (!parseSize(r.firstVolumeSize, options.firstVolumeSize) || options.firstVolumeSize < 256)) {
        problem = "--first-volume-size needs a size of at least 256 bytes";
        return false;
    }
    if (r.commentGiven) options.comment.text = argumentToUtf8(r.comment);
    if (!r.commentEncoding.empty()) {
        static const char* const names[] = {"ansi", "oem", "utf16", nullptr};
        int i = 0;
        if (!parseChoice(r.commentEncoding, names, i)) {
            problem = "--comment-encoding needs ansi, oem or utf16";
            return false;
        }
        options.comment.encoding = CommentEncoding(i);
    }
    // Level 0 alone selects method 0. With a method named, that method wins and runs at level 1:
    // "-0" stores, while "-0 -m 7" packs with method 7 at its fastest. From here on the level is
    // at least 1.
    if (options.encoder.level == 0 && !methodGiven) options.encoder.method = 0;
    if (options.encoder.level == 0) options.encoder.level = 1;
    // The encoder and the writer each have a solid switch, and the two must agree.
    options.encoder.solid = options.solid;
    options.threads = r.threads;
    return true;
}

// Drops the items whose stored name, or a folder above it, an exclude mask
// selects; as with tar, a mask may match the trailing part of a name too.
void applyExcludes(ArchiveWriter& writer, const std::vector<std::string>& excludes) {
    if (excludes.empty()) return;
    // This engine only supplies and frees the mask list. It opens no archive.
    ArchiveExtractor lists;
    EntryList* masks = lists.newList(kListMasks);
    if (!masks) return;
    for (const std::string& text : excludes) {
        std::string ansi = argumentToAnsi(text);
        for (char& c : ansi)
            if (c == '/') c = '\\';
        lists.addMask(masks, ansi.c_str());
    }
    // Tries the whole name and each part that follows a backslash, then does the same for the
    // folder above. For src\gen\a.c that is src\gen\a.c, gen\a.c, a.c, then src\gen, gen, then
    // src, so the mask "gen" drops all that lies below that folder.
    auto excluded = [&](const std::string& storedName) {
        std::string name = storedName;
        for (;;) {
            for (size_t from = 0; from != std::string::npos;) {
                std::string tail = name.substr(from);
                std::vector<char> upper(tail.begin(), tail.end());
                upper.push_back('\0');
                upperCase(upper.data());
                if (matchesAny(upper.data(), masks)) return true;
                // Moves to the character after the next backslash. When there is none, from
                // becomes npos and ends the inner loop.
                from = name.find('\\', from);
                if (from != std::string::npos) ++from;
            }
            size_t slash = name.rfind('\\');
            if (slash == std::string::npos) return false;
            name.resize(slash);
        }
    };
    std::vector<WriterItem>& items = writer.items();
    // The remaining items keep their order. The list is freed only afterwards, because the test
    // still uses it.
    std::erase_if(items, [&](const WriterItem& item) { return excluded(item.storedName); });
    lists.freeList(masks);
}

// Method 5 codes WAV samples only; anything else is stored.
void warnAboutNonWav(ArchiveWriter& writer) {
    for (const WriterItem& item : writer.items()) {
        // Folders and items without a source file have nothing to read.
        if (item.folder || item.sourcePath.empty()) continue;
        uint8_t head[64] = {};
        std::FILE* f = std::fopen(nativePathOf(item.sourcePath.c_str()).c_str(), "rb");
        size_t n = f ? std::fread(head, 1, sizeof head, f) : 0;
        if (f) std::fclose(f);
        // The two marks lie at bytes 0 to 3 and 8 to 11, so fewer than 12 bytes cannot be a WAV
        // file. A file that does not open counts as 0 bytes read and gets the warning as well; the
        // run goes on either way.
        if (n < 12 ||
            !(std::equal(head, head + 4, "RIFF") && std::equal(head + 8, head + 12, "WAVE")))
            warn(nativePathOf(item.sourcePath.c_str()) +
                 ": not a WAV file; method 5 stores it uncompressed");
    }
}

}  // namespace

int runCreate(const CreateRequest& r) {
    WriterOptions options;
    std::string problem;
    // Usage errors are settled first, before any input is looked at or output is prepared. After
    // that the order is fixed: collect the items, thin them out, write, sign, verify, and finish
    // the output last.
    if (!writerOptionsFor(r, options, problem)) return badUsage(problem);
    if (r.archive == "-" && options.volumeSize)
        return badUsage("volumes cannot go to the standard output; name the archive");
    const CreateCryptoOptions& crypto = r.crypto;
    // Entries encrypted with an empty password could not be extracted.
    if ((crypto.common.havePassword && crypto.common.password.empty()) ||
        (crypto.common.haveHeaderPassword && crypto.common.headerPassword.empty()))
        return badUsage("the password is empty: give one, or leave the option out");
    // Any one of these options, even a lone --digest, leads through the hook, so without a hook
    // the command refuses it instead of quietly ignoring it.
    bool wantsCrypto = crypto.common.havePassword || crypto.encryptHeaders ||
                       crypto.common.haveHeaderPassword || !crypto.signKeyFile.empty() ||
                       !crypto.encryption.empty() || !crypto.certificateFile.empty() ||
                       !crypto.digest.empty() || crypto.markSigned;
    std::string error;
    if (wantsCrypto) {
        if (!configureCreateCrypto) return badUsage("encryption and signing are not built in");
        if (!configureCreateCrypto(crypto, options, error)) return badUsage(error);
    }
    // The progress line names the file the writer's byte count has reached.
    ProgressBar bar;
    // Filled only after the items are final, although the progress function already refers to it.
    // Both this and the bar are captured by reference and must stay in scope until the write is
    // over.
    struct Place {
        std::vector<std::pair<uint64_t, std::string>> ends;  // cumulative end, name
        size_t at = 0;
    } place;
    if (bar.enabled()) {
        options.progress = [&bar, &place](uint64_t done, uint64_t total) {
            // Skips each entry whose end has been reached, but stays on the last one. Sizes 100, 0
            // and 50 give the ends 100, 100 and 150, so at 100 bytes done the line passes the
            // empty entry and names the third.
            while (place.at + 1 < place.ends.size() && place.ends[place.at].first <= done)
                ++place.at;
            if (place.at < place.ends.size()) bar.setName(place.ends[place.at].second);
            bar.setTotal(total);
            bar.setDone(done);
            bar.draw();
        };
    }
    // Encryption settings and the progress function are already in the options at this point, so
    // put new settings above this line.
    ArchiveWriter writer(options);
    for (const std::string& p : r.paths) {
        int status = 0;
        if (!addInputPath(writer, p, r.input, error, status))
            return reportFailure(error, status, p);
    }
    // Excluded items go before the name check, the WAV check and the progress totals, so they
    // cause no warnings there and add no bytes.
    applyExcludes(writer, r.excludes);
    warnAboutWindowsNames(writer.items());
    uint64_t epoch = 0;
    if (sourceDateEpoch(epoch)) clampTimes(writer.items(), epoch);
    if (options.encoder.method == 5) warnAboutNonWav(writer);
    uint64_t end = 0;
    for (const WriterItem& item : writer.items()) {
        // Folders carry no data, so they get no place in the table.
        if (item.folder) continue;
        end += item.size;
        place.ends.emplace_back(end, ansiToUtf8(item.storedName.c_str()));
    }
    ArchiveArgument target;
    if (!target.prepareOutput(r.archive, error)) return reportFailure(error, kExitIncomplete);
    // The writer gets the path that target supplies, which need not be the name typed. Messages
    // therefore use r.archive.
    bool written = writer.write(systemPathOf(target.path()), error);
    bar.draw(true);
    bar.finish();
    if (!written) {
        error = withSystemReason(error, lastPlatformError());
        // The writer reports failure only as text, so these two words pick the exit code.
        // Rewording such a message in the writer can change what the command returns.
        bool method = error.find("compressor") != std::string::npos ||
                      error.find("method") != std::string::npos;
        return reportFailure(error, exitCodeFor(method ? kErrUnknownMethod : kErrOpenFailed),
                             r.archive);
    }
    // Comes before the test below, so the volumes are tested in their signed state.
    if (finishCreatedArchive && !crypto.signKeyFile.empty() &&
        !finishCreatedArchive(crypto, writer.volumes(), error))
        return reportFailure(error, exitCodeFor(kErrOpenFailed), r.archive);
    if (r.verify) {
        // A nonzero status ends the command here, before finishOutput is reached.
        if (int status = verifyOrDiscard(target.path(), writer.volumes(), crypto.common))
            return status;
    }
    if (!target.finishOutput(error)) return reportFailure(error, exitCodeFor(kErrWriteFailed));
    return 0;
}

void addPackingOptions(CLI::App& c, CreateRequest& r) {
    c.add_option("-m,--method", r.method, "compression method 0 to 7 (default 2, see below)")
        ->type_name("METHOD");
    // Ten flags from -0 to -9 set the same field as --level. d is captured by value because the
    // loop variable changes, and the empty group name keeps the flags out of the help text.
    for (int d = 0; d <= 9; ++d)
        c.add_flag_callback("-" + std::to_string(d), [&r, d] { r.level = d; })->group("");
    c.add_option("--level", r.level, "0 stored, 1 fastest .. 9 best (also -0 .. -9)")
        ->type_name("N")
        ->check(CLI::Range(0, 9));
    c.add_option("--window", r.window, "LZ window (k/m suffix): 32k-8m for 1-4, 32k-32m for 7")
        ->type_name("SIZE");
    c.add_option("--filter", r.filter, "output filter of methods 1-4: auto none x86 delta image")
        ->type_name("FILTER");
    c.add_flag("--solid", r.solid, "entries continue each other's compression state");
    c.add_option("-T,--threads", r.threads,
                 "threads that pack entries (default 0: one per processor; a solid archive "
                 "uses one); the archive is the same for every count")
        ->type_name("N")
        ->check(CLI::Range(0, 1024));
    c.add_flag("-L,--dereference", r.input.dereference,
               "store what symbolic links point to (else each link is skipped with a warning)");
    c.add_flag("--skip-unrepresentable", r.input.skipUnrepresentable,
               "leave out, with a warning, files whose names Windows-1252 cannot hold");
    // Each --exclude takes exactly one value, so the words after it remain input paths. Repeating
    // the option collects all the masks.
    c.add_option("--exclude", r.excludes, "leave out files and folders MASK selects")
        ->type_name("MASK")
        ->allow_extra_args(false)
        ->take_all();
    c.add_option_function<std::string>(
         "--comment",
         [&r](const std::string& v) {
             r.comment = v;
             // Lets an empty comment count as given, which the text alone could not show.
             r.commentGiven = true;
         },
         "the archive comment")
        ->type_name("TEXT");
    c.add_option("--comment-encoding", r.commentEncoding,
                 "how the comment is stored: ansi (default), oem, utf16")
        ->type_name("ENC");
    c.add_option("--encryption", r.crypto.encryption, "aes128 or aes256 (with -p)")
        ->type_name("KIND");
    c.add_flag("--encrypt-headers", r.crypto.encryptHeaders,
               "encrypt the names too (with --header-password or -p)");
    addCommonOptions(c, r.crypto.common);
    addOutputOptions(c);
    addJsonOption(c);
}

void addCreateCommand(CLI::App& program, int& status) {
    // The option bindings point into this request. The callbacks share its ownership, so it
    // survives the return of this function.
    auto r = std::make_shared<CreateRequest>();
    CLI::App* c = program.add_subcommand("create", "create an archive from files and folders");
    c->alias("a");
    c->add_option("archive", r->archive, "the archive to write (- writes stdout)")
        ->type_name("ARCHIVE")
        ->required();
    c->add_option("paths", r->paths, "files and folders to store")
        ->type_name("PATH")
        ->required()
        ->take_all();
    // Passed by reference, so the bindings made there refer to this same request.
    addPackingOptions(*c, *r);
    c->add_option("--volume-size", r->volumeSize,
                  "split into volumes of SIZE bytes (k/m/g): ARCHIVE, .001, .002, ...")
        ->type_name("SIZE");
    c->add_option("--first-volume-size", r->firstVolumeSize,
                  "less room in the first volume (an installer's stub)")
        ->type_name("SIZE");
    c->add_flag_callback(
        "--no-verify", [r] { r->verify = false; },
        "skip the test of the written archive (every entry decoded, its CRC checked)");
    c->add_option("--sign", r->crypto.signKeyFile, "sign the finished archive with KEYFILE")
        ->type_name("KEYFILE");
    c->add_option("--certificate", r->crypto.certificateFile, "the signer's certificate")
        ->type_name("CERT");
    c->add_option("--digest", r->crypto.digest, "md5, sha256 or sha512 (default)")
        ->type_name("DIGEST");
    c->add_flag("--mark-signed", r->crypto.markSigned,
                "mark the archive as signed; the signature is added later");
    c->footer(std::string(kMethodsHelp) + lzEncoderHelpText());
    // Runs after parsing, so runCreate sees all the options whatever order they were typed in.
    c->callback([r, &status] { status = runCreate(*r); });
}

}  // namespace zbx::tool

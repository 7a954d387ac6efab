// zobrix list: the entries and the summary of an archive, as a table or JSON.
#include <CLI/CLI.hpp>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/archive_argument.h"
#include "tools/archive_session.h"
#include "tools/cli_options.h"
#include "tools/command_table.h"
#include "tools/entry_error.h"
#include "tools/signature_policy.h"

namespace zbx::tool {
namespace {

// Opens an archive through a session, lists its entries into an engine-owned list and prints that
// list as one JSON object or as a fixed-width table. addListCommand binds the command line to a
// shared ListRequest, and its callback hands that to runList. There the archive is prepared and
// opened, the masks are set, and the list and the summary are filled by one engine call. The
// signature policy is checked before printing starts, so a refused archive shows no entries. Both
// printers walk the same linked list, which runList frees after its last use.
void printJson(ArchiveSession& s, EntryList* entries, const ArchiveInfo& info) {
    const char* comment = s.engine.mainComment();
    nlohmann::ordered_json out;
    out["newFormat"] = info.newFormat;
    out["versionMajor"] = info.versionMajor;
    out["versionMinor"] = info.versionMinor;
    out["dictionaryKiB"] = info.dictionaryKiB;
    out["commentFlags"] = info.commentFlags;
    out["recoveryFigure"] = info.recoveryFigure;
    out["encryption"] = info.encryption;
    // Flags go through bool() so that JSON shows true or false instead of a number.
    out["solid"] = bool(info.solid);
    out["creatorByte"] = info.creatorByte;
    out["fileCount"] = info.fileCount;
    out["packedSize"] = info.packedSize;
    out["unpackedSize"] = info.unpackedSize;
    out["ratio"] = info.ratio;
    out["signatureValid"] = bool(info.signatureValid);
    out["signer"] = ansiToUtf8(info.signer);
    out["signingTime"] = isoFromFileTime(info.signingTime);
    out["headersEncrypted"] = bool(info.headersEncrypted);
    out["multiVolume"] = bool(info.multiVolume);
    // mainComment() may give null. The JSON then has an empty string, so the key is present either
    // way.
    out["comment"] = ansiToUtf8(comment ? comment : "");
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (ListNode* node = entries->first; node; node = node->next) {
        // The cast holds because runList makes this list with kListEntries. A list of another kind
        // must not be passed in.
        const FileEntry* e = static_cast<const FileEntry*>(node->item);
        bool folder = e->type == 'V';
        std::string name = ansiToUtf8(e->name);
        if (folder && !name.empty() && name.back() == '\\') name.pop_back();
        nlohmann::ordered_json entry;
        entry["name"] = name;
        entry["folder"] = folder;
        entry["size"] = e->unpackedSize;
        entry["packed"] = e->packedSize;
        entry["method"] = e->method;
        entry["crc"] = e->crc;
        entry["attributes"] = e->attributes;
        // Folders get an empty time string rather than a date, as the table leaves their time
        // column blank.
        entry["time"] = folder ? std::string() : isoFromDosTime(e->time);
        entry["encryption"] = e->encryption;
        entry["comment"] = ansiToUtf8(e->comment ? e->comment : "");
        list.push_back(std::move(entry));
    }
    out["entries"] = std::move(list);
    // dump() throws on invalid UTF-8 by default. With the replace handler a damaged name comes out
    // with replacement characters, and the rest of the listing survives. The indent of -1 keeps
    // the object on one line.
    std::string text = out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::printf("%s\n", text.c_str());
}

void printTable(ArchiveSession& s, EntryList* entries, const ArchiveInfo& info) {
    const char* comment = s.engine.mainComment();
    if (comment && *comment) std::printf("%s\n\n", ansiToUtf8(comment).c_str());
    // The widths 14, 14, 19 and 5 are repeated in the folder and file rows below; change all three
    // formats together or the columns no longer line up.
    std::printf("%14s %14s  %-19s %-5s %s\n", "Size", "Packed", "Time", "M", "Name");
    for (ListNode* node = entries->first; node; node = node->next) {
        const FileEntry* e = static_cast<const FileEntry*>(node->item);
        if (e->type == 'V') {
            std::printf("%14s %14s  %-19s %-5s %s\n", "<folder>", "", "", "",
                        ansiToUtf8(e->name).c_str());
            continue;
        }
        // A trailing " *" after the name marks an encrypted entry.
        std::printf("%14" PRIu64 " %14" PRIu64 "  %-19s %-5u %s%s\n", e->unpackedSize,
                    e->packedSize, isoFromDosTime(e->time).c_str(), unsigned(e->method),
                    ansiToUtf8(e->name).c_str(), e->encryption ? " *" : "");
    }
    // The summary comes from the engine's ArchiveInfo and is not added up from the rows above.
    std::printf("%u files, %" PRIu64 " bytes, %" PRIu64 " packed (%u%%)%s%s%s\n",
                unsigned(info.fileCount), info.unpackedSize, info.packedSize, unsigned(info.ratio),
                info.solid ? ", solid" : "", info.multiVolume ? ", volumes" : "",
                info.headersEncrypted ? ", encrypted headers" : "");
    if (info.signatureValid)
        std::printf("Signed by %s on %s\n", ansiToUtf8(info.signer).c_str(),
                    isoFromFileTime(info.signingTime).c_str());
}

// Holds the parsed options. CLI11 writes into these fields by reference, so the object must stay
// at one address until parsing is done.
struct ListRequest {
    CommonOptions common;
    std::string archive;
    std::vector<std::string> masks, excludes;
};

// Returns 0, kExitIncomplete when a mask matched nothing, or the status of the reported error. A
// mask that matches nothing does not suppress the listing of what the others selected.
int runList(const ListRequest& r) {
    ArchiveArgument input;
    std::string problem;
    if (!input.prepareInput(r.archive, problem)) return reportFailure(problem, kExitIncomplete);
    ArchiveSession s(r.common, false);
    if (EngineError e = s.open(input.path())) return reportEngineError(e, r.archive);
    ExtractOptions options = s.defaultExtractOptions();
    s.setExtractOptions(options);
    if (!s.setMasks(r.masks, r.excludes)) return reportEngineError(kErrNoMemory);
    // From here on the list has to reach freeList below, so errors are collected in a variable
    // instead of returned at once.
    EntryList* entries = s.engine.newList(kListEntries);
    if (!entries) return reportEngineError(kErrNoMemory);
    // Zeroed first, so that fields the engine does not fill in read as 0.
    ArchiveInfo info = {};
    s.engine.list(s.masks, s.excludes, nullptr, entries, &info);
    // The call above yields no status, so the outcome is read from lastError(), and the host may
    // turn it into a password error.
    EngineError error = s.host.passwordError(s.engine.lastError());
    bool unmatched = false;
    if (!error) error = checkSignaturePolicy(r.common, info, r.archive);
    if (!error) {
        if (output().json)
            printJson(s, entries, info);
        else
            printTable(s, entries, info);
        // entryNames reads the list, so this must run before freeList.
        unmatched = s.reportUnmatched(r.masks, entryNames(entries));
    }
    s.engine.freeList(entries);
    if (error) return reportEngineError(error, entryErrorContext(s.host, error, r.archive));
    return unmatched ? kExitIncomplete : 0;
}

}  // namespace

void addListCommand(CLI::App& program, int& status) {
    // The callback runs after this function has returned; the shared_ptr it captures keeps the
    // request alive until then.
    auto r = std::make_shared<ListRequest>();
    CLI::App* c = program.add_subcommand("list", "list the entries of an archive or installer");
    c->alias("l");
    c->add_option("archive", r->archive, "the archive, or an installer with one (- reads stdin)")
        ->type_name("ARCHIVE")
        ->required();
    c->add_option("masks", r->masks, "entries to list (wildcards * and ?; default all)")
        ->type_name("MASK")
        ->take_all();
    // One value for each -x: in "-x *.txt *.doc" the second word is not taken as another exclusion
    // but goes on to the positional arguments.
    c->add_option("-x,--exclude", r->excludes, "leave out the entries MASK selects")
        ->type_name("MASK")
        ->allow_extra_args(false)
        ->take_all();
    addJsonOption(*c);
    addCommonOptions(*c, r->common);
    addOutputOptions(*c);
    c->callback([r, &status] { status = runList(*r); });
}

}  // namespace zbx::tool

// zobrix list ARCHIVE [MASK...] [--exclude MASK] [--json]
#include <cinttypes>
#include <cstdio>
#include <string>

#include "tools/archive_session.h"
#include "tools/command_table.h"
#include "tools/signature_policy.h"
#include "tools/entry_error.h"

namespace zbx::tool {
namespace {

std::string jsonString(const std::string& utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", c);
                    out += escape;
                } else {
                    out += char(c);
                }
        }
    }
    return out + "\"";
}

std::string number(uint64_t v) {
    return std::to_string(v);
}

void printJson(ArchiveSession& s, EntryList* entries, const ArchiveInfo& info) {
    const char* comment = s.engine.mainComment();
    std::string out = "{";
    out += "\"newFormat\":" + number(info.newFormat);
    out += ",\"versionMajor\":" + number(info.versionMajor);
    out += ",\"versionMinor\":" + number(info.versionMinor);
    out += ",\"dictionaryKiB\":" + number(info.dictionaryKiB);
    out += ",\"commentFlags\":" + number(info.commentFlags);
    out += ",\"recoveryFigure\":" + number(info.recoveryFigure);
    out += ",\"encryption\":" + number(info.encryption);
    out += std::string(",\"solid\":") + (info.solid ? "true" : "false");
    out += ",\"creatorByte\":" + number(info.creatorByte);
    out += ",\"fileCount\":" + number(info.fileCount);
    out += ",\"packedSize\":" + number(info.packedSize);
    out += ",\"unpackedSize\":" + number(info.unpackedSize);
    out += ",\"ratio\":" + number(info.ratio);
    out += std::string(",\"signatureValid\":") + (info.signatureValid ? "true" : "false");
    out += ",\"signer\":" + jsonString(ansiToUtf8(info.signer));
    out += ",\"signingTime\":" + jsonString(isoFromFileTime(info.signingTime));
    out += std::string(",\"headersEncrypted\":") + (info.headersEncrypted ? "true" : "false");
    out += std::string(",\"multiVolume\":") + (info.multiVolume ? "true" : "false");
    out += ",\"comment\":" + jsonString(ansiToUtf8(comment ? comment : ""));
    out += ",\"entries\":[";
    bool first = true;
    for (ListNode* node = entries->first; node; node = node->next) {
        const FileEntry* e = static_cast<const FileEntry*>(node->item);
        bool folder = e->type == 'V';
        std::string name = ansiToUtf8(e->name);
        if (folder && !name.empty() && name.back() == '\\') name.pop_back();
        if (!first) out += ",";
        first = false;
        out += "{\"name\":" + jsonString(name);
        out += std::string(",\"folder\":") + (folder ? "true" : "false");
        out += ",\"size\":" + number(e->unpackedSize);
        out += ",\"packed\":" + number(e->packedSize);
        out += ",\"method\":" + number(e->method);
        out += ",\"crc\":" + number(e->crc);
        out += ",\"attributes\":" + number(e->attributes);
        out += ",\"time\":" + jsonString(folder ? std::string() : isoFromDosTime(e->time));
        out += ",\"encryption\":" + number(e->encryption);
        out += ",\"comment\":" + jsonString(ansiToUtf8(e->comment ? e->comment : ""));
        out += "}";
    }
    out += "]}\n";
    std::fputs(out.c_str(), stdout);
}

void printTable(ArchiveSession& s, EntryList* entries, const ArchiveInfo& info) {
    const char* comment = s.engine.mainComment();
    if (comment && *comment) std::printf("%s\n\n", ansiToUtf8(comment).c_str());
    std::printf("%14s %14s  %-19s %-5s %s\n", "Size", "Packed", "Time", "M", "Name");
    for (ListNode* node = entries->first; node; node = node->next) {
        const FileEntry* e = static_cast<const FileEntry*>(node->item);
        if (e->type == 'V') {
            std::printf("%14s %14s  %-19s %-5s %s\n", "<folder>", "", "", "",
                        ansiToUtf8(e->name).c_str());
            continue;
        }
        std::printf("%14" PRIu64 " %14" PRIu64 "  %-19s %-5u %s%s\n", e->unpackedSize,
                    e->packedSize, isoFromDosTime(e->time).c_str(), unsigned(e->method),
                    ansiToUtf8(e->name).c_str(), e->encryption ? " *" : "");
    }
    std::printf("%u files, %" PRIu64 " bytes, %" PRIu64 " packed (%u%%)%s%s%s\n",
                unsigned(info.fileCount), info.unpackedSize, info.packedSize, unsigned(info.ratio),
                info.solid ? ", solid" : "", info.multiVolume ? ", volumes" : "",
                info.headersEncrypted ? ", encrypted headers" : "");
    if (info.signatureValid)
        std::printf("Signed by %s on %s\n", ansiToUtf8(info.signer).c_str(),
                    isoFromFileTime(info.signingTime).c_str());
}

}  // namespace

int listCommand(const std::vector<std::string>& args) {
    CommonOptions common;
    std::vector<std::string> masks, excludes;
    std::string archive;
    bool json = false;
    for (size_t i = 0; i < args.size(); ++i) {
        int taken = parseCommonOption(args, i, common);
        if (taken < 0) return badUsage("bad option");
        if (taken) continue;
        const std::string& a = args[i];
        if (a == "--json") {
            json = true;
        } else if (a == "--exclude" || a == "-x") {
            if (i + 1 >= args.size()) return badUsage("--exclude needs a mask");
            excludes.push_back(args[++i]);
        } else if (a.size() > 1 && a[0] == '-') {
            return badUsage("unknown option " + a);
        } else if (archive.empty()) {
            archive = a;
        } else {
            masks.push_back(a);
        }
    }
    if (archive.empty()) return badUsage("list needs an archive");
    ArchiveSession s(common, false);
    if (EngineError e = s.open(archive)) return reportEngineError(e, archive);
    ExtractOptions options = s.defaultExtractOptions();
    s.setExtractOptions(options);
    if (!s.setMasks(masks, excludes)) return reportEngineError(kErrNoMemory);
    EntryList* entries = s.engine.newList(kListEntries);
    if (!entries) return reportEngineError(kErrNoMemory);
    ArchiveInfo info = {};
    s.engine.list(s.masks, s.excludes, nullptr, entries, &info);
    EngineError error = s.host.passwordError(s.engine.lastError());
    if (!error) error = checkSignaturePolicy(common, info, archive);
    if (!error) {
        if (json)
            printJson(s, entries, info);
        else
            printTable(s, entries, info);
    }
    s.engine.freeList(entries);
    return reportEngineError(error,
                             error ? entryErrorContext(s.host, error, archive) : std::string());
}

}  // namespace zbx::tool

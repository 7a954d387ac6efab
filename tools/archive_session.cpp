/*
 * Runs one archive through the engine on behalf of a command. The usual path is open, which
 * resolves the name and attaches the host, then verifySignatureFirst, which lists the whole
 * archive, applies the signature policy and opens it anew, then setMasks and the caller's own
 * pass. The steps share one engine, one host and archiveSystemPath, so open has to come first: the
 * later reopening relies on the path it stored. Masks typed by the user are turned into ANSI with
 * backslashes before the engine sees them. The free functions turn the engine's entry lists and
 * packed times into plain strings.
 */
#include "tools/archive_session.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/exit_codes.h"
#include "files/shared_helpers.h"

#include "platform/platform_local_time.h"
#include "tools/failure_reason.h"
#include "tools/signature_policy.h"

namespace zbx::tool {

ArchiveSession::ArchiveSession(const CommonOptions& options, bool replaceAll)
    : host(options, replaceAll) {}

ArchiveSession::~ArchiveSession() {
    // The lists were allocated by the engine, so they go back to it before it is closed. Either
    // pointer may still be null when setMasks was not reached or stopped early.
    if (masks) engine.freeList(masks);
    if (excludes) engine.freeList(excludes);
    engine.close();
}

EngineError ArchiveSession::open(const std::string& nativePath) {
    archiveSystemPath = systemPathOf(nativePath);
    // The host is attached and the root key applied before the engine opens anything, so both are
    // in place for the first read of the archive.
    host.install(engine);
    if (!host.applyRootKey(engine)) return kErrInvalidArgument;
    if (archiveSystemPath.empty() || !fileExists(archiveSystemPath.c_str())) {
        // The lookup's own reason (not a folder on the way, no permission),
        // unless the name is a folder: that lookup did not fail.
        int reason = archiveSystemPath.empty() ? 0 : lastPlatformError();
        // The reason was saved before folderExists runs, since another file lookup may replace the
        // platform's last error. With an empty path or no recorded error the message falls back to
        // ENOENT.
        if (!reason || folderExists(archiveSystemPath.c_str())) reason = ENOENT;
        reportFailure("cannot open " + nativePath + ": " + systemErrorText(reason),
                      exitCodeFor(kErrOpenFailed), nativePath);
        // The message is already out. The flag records that for later reporting, while the error
        // code still tells the caller to stop.
        host.failureReported = true;
        return kErrOpenFailed;
    }
    EngineError error = host.passwordError(engine.open(archiveSystemPath.c_str()));
    if (error) engine.close();
    return error;
}

bool ArchiveSession::setMasks(const std::vector<std::string>& maskTexts,
                              const std::vector<std::string>& excludeTexts) {
    // Call this once per session: the new lists take over the two pointers that the destructor
    // frees. When it returns false, a list already built stays in its member and is freed there
    // too.
    masks = engine.newList(kListMasks);
    if (!masks) return false;
    auto add = [&](EntryList* list, const std::string& text) {
        std::string ansi = argumentToAnsi(text);
        for (char& c : ansi)
            if (c == '/') c = '\\';
        return engine.addMask(list, ansi.c_str()) == 0;
    };
    if (maskTexts.empty() && !add(masks, "*.*")) return false;
    for (const std::string& m : maskTexts)
        if (!add(masks, m)) return false;
    // Without exclude texts the pointer stays null, and that null is what the extract call
    // receives.
    if (!excludeTexts.empty()) {
        excludes = engine.newList(kListMasks);
        if (!excludes) return false;
        for (const std::string& m : excludeTexts)
            if (!add(excludes, m)) return false;
    }
    return true;
}

ExtractOptions ArchiveSession::defaultExtractOptions() const {
    ExtractOptions options;
    // Zeroing first leaves each field not set below at 0, among them overwriteMode and
    // targetFolder, which runExtract fills in afterwards.
    std::memset(&options, 0, sizeof options);
    options.size = kExtractOptionsSize;
    options.keepFolders = 1;
    options.ignoreSignatureMismatch = host.options.ignoreSignature ? 1 : 0;
    options.restoreAllTimes = 1;
    return options;
}

EngineError ArchiveSession::verifySignatureFirst() {
    ExtractOptions options = defaultExtractOptions();
    // The options are set before the listing too, so ignoreSignatureMismatch already holds for
    // this pass.
    engine.setOptions(kOptionsExtract, &options);
    EntryList* all = engine.newList(kListMasks);
    EntryList* entries = engine.newList(kListEntries);
    // One allocation can fail while the other succeeds, so each list is tested and freed
    // separately.
    if (!all || !entries || engine.addMask(all, "*.*") != 0) {
        if (all) engine.freeList(all);
        if (entries) engine.freeList(entries);
        return kErrNoMemory;
    }
    ArchiveInfo info;
    std::memset(&info, 0, sizeof info);
    engine.list(all, nullptr, nullptr, entries, &info);
    EngineError error = host.passwordError(engine.lastError());
    // The names are copied out before the list is freed, and they are kept even when the pass
    // ended with an error.
    allNames = entryNames(entries);
    // The pass itself asks for a missing volume (the user may know where it is).
    if (error == kErrVolumeMissing) error = 0;
    engine.freeList(entries);
    engine.freeList(all);
    engine.close();
    host.finishProgress();
    // The next pass starts from the command line's passwords again.
    host.filePasswordCalls = host.archivePasswordCalls = 0;
    if (error) return error;
    // A failed pass is returned before the policy is asked, and the policy is asked before the
    // signer is printed, so a refused archive never shows the "Signed by" line.
    if (EngineError refused = checkSignaturePolicy(host.options, info, archiveSystemPath))
        return refused;
    if (info.signatureValid)
        say("Signed by " + ansiToUtf8(info.signer) + " on " + isoFromFileTime(info.signingTime));
    // On 0 the engine is left open for the caller's next pass. On an error it is closed again.
    error = host.passwordError(engine.open(archiveSystemPath.c_str()));
    if (error) engine.close();
    return error;
}

// Keeps the list's order and duplicates. A null list gives no names, and a null name becomes an
// empty string. A closing backslash is dropped, so "docs\" becomes "docs" and a mask without the
// backslash can match it.
std::vector<std::string> entryNames(EntryList* entries) {
    std::vector<std::string> names;
    for (ListNode* node = entries ? entries->first : nullptr; node; node = node->next) {
        const FileEntry* e = static_cast<const FileEntry*>(node->item);
        std::string name = e->name ? e->name : "";
        if (!name.empty() && name.back() == '\\') name.pop_back();
        names.push_back(name);
    }
    return names;
}

std::vector<std::string> ArchiveSession::unmatchedMasks(const std::vector<std::string>& maskTexts,
                                                        const std::vector<std::string>& names) {
    std::vector<std::string> unmatched;
    for (const std::string& text : maskTexts) {
        // Each text gets a list of its own, because a match against a shared list would not tell
        // which mask was responsible.
        EntryList* one = engine.newList(kListMasks);
        // Out of memory ends the check here: the masks not yet tried are not reported as
        // unmatched.
        if (!one) break;
        std::string ansi = argumentToAnsi(text);
        for (char& c : ansi)
            if (c == '/') c = '\\';
        bool found = false;
        // A mask the engine does not take leaves found false, so it is reported like one that
        // matches nothing.
        if (engine.addMask(one, ansi.c_str()) == 0) {
            for (const std::string& name : names) {
                // upperCase changes a zero-terminated buffer in place, so it works on a copy and
                // the caller's name keeps its case.
                std::vector<char> upper(name.begin(), name.end());
                upper.push_back('\0');
                upperCase(upper.data());
                if (matchesAny(upper.data(), one)) {
                    found = true;
                    break;
                }
            }
        }
        engine.freeList(one);
        if (!found) unmatched.push_back(text);
    }
    return unmatched;
}

bool ArchiveSession::reportUnmatched(const std::vector<std::string>& maskTexts,
                                     const std::vector<std::string>& names) {
    std::vector<std::string> unmatched = unmatchedMasks(maskTexts, names);
    for (const std::string& mask : unmatched) warn(mask + ": no entry matches");
    return !unmatched.empty();
}

// The upper 16 bits hold the date (7 bits of years since 1980, 4 of month, 5 of day), the lower 16
// the time (5 bits of hours, 6 of minutes, 5 of two-second steps). So 0x586F6DAF gives
// 2024-03-15T13:45:30, the low 15 standing for 30 seconds. Nothing is range checked: 0 prints as
// 1980-00-00T00:00:00.
std::string isoFromDosTime(uint32_t dosTime) {
    uint32_t d = dosTime >> 16, t = dosTime & 0xFFFF;
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", (d >> 9) + 1980,
                  (d >> 5) & 15, d & 31, t >> 11, (t >> 5) & 63, (t & 31) * 2);
    return text;
}

std::string isoFromFileTime(uint64_t fileTimeUtc) {
    // Zero means that no time is recorded and gives an empty string, not a date in 1601.
    if (fileTimeUtc == 0) return std::string();
    uint64_t local = platformUtcToLocalFileTime(fileTimeUtc);
    // File times count steps of 100 nanoseconds, so ten million make a second. The fraction is
    // dropped.
    int64_t seconds = int64_t(local / 10000000ull);
    int64_t days = seconds / 86400, rest = seconds % 86400;
    // Days since 1601-01-01 to a civil date (proleptic Gregorian).
    int64_t z = days - 134774 + 719468;  // shift to days since 0000-03-01
    // The calendar repeats every 400 years, which is 146097 days. Counting years from 1 March puts
    // the leap day at the end of a year, so month lengths follow one formula. Day 0 gives z =
    // 584694, era 4, doe 306, yoe 0, doy 306 and mp 10, hence day 1 of month 1, and after the
    // correction below the year 1601.
    int64_t era = z / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the March-based year, so their civil year is one higher.
    if (month <= 2) ++y;
    char text[40];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld", (long long)y,
                  (long long)month, (long long)day, (long long)(rest / 3600),
                  (long long)(rest / 60 % 60), (long long)(rest % 60));
    return text;
}

}  // namespace zbx::tool

// The two passes of the self-extractor over its own archive.
#include "shell/extraction_driver.h"

#include <cstring>

#include "crypto/signature_check.h"
#include "files/path_helpers.h"
#include "files/shared_helpers.h"
#include "launch/sfx_state.h"
#include "platform/platform.h"
#include "platform/platform_local_time.h"
#include "ui/language_table.h"
#include "ui/messages.h"

namespace zbx {

// Set only once a valid signature has been found; listAndVerifyPass then returns 0 at once. An
// unsigned archive leaves it 0 and is read again on the next call.
uint32_t archiveVerified = 0;
char signatureText[2048];
void (*fillShellCallbacks)(HostCallbacks* record) = nullptr;
void (*showSignatureDialog)(const char* text) = nullptr;
void (*formatSigningTime)(uint64_t fileTimeUtc, char* date272, char* time272) = nullptr;

namespace {

// Both passes share this one object, so each closes it on every way out before the other can open
// it.
ArchiveExtractor engineObject;
HostCallbacks shellCallbacks;

// Plain numeric local date and time, for hosts without a locale formatter.
void numericSigningTime(uint64_t fileTimeUtc, char* date, char* time) {
    uint64_t local = platformUtcToLocalFileTime(fileTimeUtc);
    int64_t seconds = int64_t(local / 10000000ull);
    int64_t days = seconds / 86400, rest = seconds % 86400;
    // Turns days since 1601 into days since 1 March of year 0: 134774 days lead from 1601 to 1970,
    // and 719468 from that March to 1970. Starting years in March puts the leap day last.
    int64_t z = days - 134774 + 719468;  // days since 0000-03-01
    // The calendar repeats every 400 years, which are 146097 days. For 1 January 1970, z is
    // 719468, era 4 and doe 135080; that gives yoe 369, doy 306 and mp 10, so day 1 of month 1.
    int64_t era = z / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    unsigned day = unsigned(doy - (153 * mp + 2) / 5 + 1);
    unsigned month = unsigned(mp < 10 ? mp + 3 : mp - 9);
    // January and February still belong to the year that began the March before: 1969 becomes 1970
    // in the example.
    if (month <= 2) ++y;
    strPrint(date, kPathSize, "%04u-%02u-%02u", unsigned(y), month, day);
    strPrint(time, kPathSize, "%02u:%02u:%02u", unsigned(rest / 3600), unsigned(rest / 60 % 60),
             unsigned(rest % 60));
}

}  // namespace

ArchiveExtractor& sfxEngine() {
    return engineObject;
}

void installHostCallbacks() {
    // Cleared first, so a callback that is not filled in is null, also when no fill hook is set.
    std::memset(&shellCallbacks, 0, sizeof shellCallbacks);
    if (fillShellCallbacks) fillShellCallbacks(&shellCallbacks);
    engineObject.setCallbacks(&shellCallbacks);
}

namespace {

// Both passes open the program's own file the same way: callbacks before
// and after the opening, which the password prompt relies on.
EngineError openOwnArchive(ArchiveExtractor& engine) {
    installHostCallbacks();
    engine.open(ownPath);
    if (EngineError error = engine.lastError()) {
        engine.close();
        return error;
    }
    // Set before the callbacks are filled again, so that the second filling already runs with the
    // password marked as known.
    archivePasswordKnown = 1;
    installHostCallbacks();
    return 0;
}

}  // namespace

EngineError listAndVerifyPass() {
    if (archiveVerified) return 0;
    ArchiveExtractor& engine = engineObject;
    if (EngineError error = openOwnArchive(engine)) return error;
    EntryList* masks = engine.newList(kListMasks);
    if (!masks) {
        engine.close();
        return kErrNoMemory;
    }
    // "/" matches no entry: every header of every volume is read and the
    // signature checked, but nothing is listed.
    if (engine.addMask(masks, "/") != 0) {
        engine.freeList(masks);
        engine.close();
        return kErrNoMemory;
    }
    EntryList* entries = engine.newList(kListEntries);
    ArchiveInfo summary;
    std::memset(&summary, 0, sizeof summary);
    if (entries) engine.list(masks, nullptr, nullptr, entries, &summary);
    // The engine's error is fetched before the lists are freed and the archive is closed, so it is
    // the listing's own result.
    runResult = entries ? engine.lastError() : kErrNoMemory;
    engine.freeList(masks);
    if (entries) engine.freeList(entries);
    engine.close();
    // A stub built to require signatures asks no question and takes no
    // unsigned archive.
    const bool required = builtInRequiresSignature();
    if (runResult == 0 && required && !summary.signatureValid) runResult = kErrSignatureMismatch;
    if (runResult != 0) {
        // Only a signature mismatch may be put to the user, and only when the program is neither
        // silent nor built to require signatures. Any other error is returned as it is.
        if (sfxConfig.silent || required || runResult != kErrSignatureMismatch) return runResult;
        if (platformMessageBox(mainWindow, languageText(33), languageText(50),
                               kMbYesNo | kMbIconInformation) == kIdYes)
            runResult = 0;
        return runResult;
    }
    // An unsigned archive is accepted here without a text or a dialog; with signatures required it
    // has already failed above.
    if (!summary.signatureValid) return 0;
    char date[kPathSize], time[kPathSize];
    // Both buffers start empty and are terminated again afterwards, so they hold usable text even
    // if the formatter writes nothing or fills them completely.
    date[0] = time[0] = 0;
    if (formatSigningTime)
        formatSigningTime(summary.signingTime, date, time);
    else
        numericSigningTime(summary.signingTime, date, time);
    date[kPathSize - 1] = time[kPathSize - 1] = 0;
    summary.signer[kPathSize - 1] = 0;
    // The text comes from the payload: its placeholders are filled safely.
    TextArg args[4] = {textArg(pathFileName(ownPath)), textArg(date), textArg(time),
                       textArg(summary.signer)};
    formatText(signatureText, sizeof signatureText, languageText(34), args, 4);
    // Silent mode skips only the dialog: the text is still built and the archive still counts as
    // verified.
    if (!sfxConfig.silent && showSignatureDialog) showSignatureDialog(signatureText);
    archiveVerified = 1;
    return 0;
}

// Extracts every entry with its folders kept. Unlike the listing pass it leaves runResult alone
// and only returns the error.
EngineError extractionPass(const char* folder) {
    ArchiveExtractor& engine = engineObject;
    if (EngineError error = openOwnArchive(engine)) return error;
    EntryList* masks = engine.newList(kListMasks);
    if (!masks || engine.addMask(masks, "*.*") != 0) {
        if (masks) engine.freeList(masks);
        engine.close();
        return kErrNoMemory;
    }
    ExtractOptions options;
    std::memset(&options, 0, sizeof options);
    options.size = kExtractOptionsSize;
    options.keepFolders = 1;
    strCopy(options.targetFolder, sizeof options.targetFolder, folder ? folder : "");
    // A root such as "C:\" has three characters and must keep its backslash, since "C:" means the
    // current folder of that drive. Longer paths such as "C:\Temp\" lose it.
    if (std::strlen(options.targetFolder) > 3) pathRemoveBackslash(options.targetFolder);
    options.ignoreSignatureMismatch = 1;
    engine.setOptions(kOptionsExtract, &options);
    engine.extract(masks, nullptr, nullptr);
    EngineError result = engine.lastError();
    engine.freeList(masks);
    engine.close();
    return result;
}

}  // namespace zbx

// zobrix extract: the selected entries into a folder, asking before an
// existing file is replaced (kept when nobody can be asked).
#include <CLI/CLI.hpp>
#include <memory>

#include "common/exit_codes.h"
#include "files/shared_helpers.h"
#include "tools/archive_argument.h"
#include "tools/archive_session.h"
#include "tools/cli_options.h"
#include "tools/command_table.h"
#include "tools/entry_error.h"
#include "tools/failure_reason.h"
#include "tools/run_report.h"

namespace zbx::tool {
namespace {

struct ExtractRequest {
    CommonOptions common;
    std::string archive, folder = ".";
    std::vector<std::string> masks, excludes;
    // Neither flag set leaves the decision about an existing file to the host, which may ask.
    bool replace = false;       // -y
    bool skipExisting = false;  // -n
};

int runExtract(const ExtractRequest& r) {
    // Refused before the archive is touched, since the two flags demand opposite treatment of the
    // same file.
    if (r.replace && r.skipExisting) return badUsage("-y and -n exclude each other");
    ArchiveArgument input;
    std::string problem;
    if (!input.prepareInput(r.archive, problem)) return reportFailure(problem, kExitIncomplete);
    ArchiveSession s(r.common, r.replace);
    // Set before the archive is opened, so the host knows the choice before any file could be in
    // the way.
    s.host.skipExisting = r.skipExisting;
    if (EngineError e = s.open(input.path())) return reportEngineError(e, r.archive);
    // Must come before the mask check, because it fills allNames. It also leaves the engine open
    // for the extraction.
    if (EngineError e = s.verifySignatureFirst()) return reportEngineError(e, r.archive);
    std::vector<std::string> unmatched = s.unmatchedMasks(r.masks, s.allNames);
    ExtractOptions options = s.defaultExtractOptions();
    std::string target = systemPathOf(r.folder);
    // The length must stay below the array size to leave room for the closing zero. A name that
    // cannot be turned into a system path arrives empty and is refused as well.
    if (target.empty() || target.size() >= sizeof options.targetFolder)
        return badUsage("the output folder name is too long");
    strCopy(options.targetFolder, sizeof options.targetFolder, target.c_str());
    if (r.replace) options.overwriteMode = 1;
    // Replaces the options the signature pass had set, which held no target folder.
    s.setExtractOptions(options);
    if (!s.setMasks(r.masks, r.excludes)) return reportEngineError(kErrNoMemory);
    s.engine.extract(s.masks, s.excludes, nullptr);
    // Read straight after the extraction, before reporting or other calls can replace the
    // platform's last error.
    int systemError = lastPlatformError();
    EngineError error = s.host.passwordError(s.engine.lastError());
    s.host.finishProgress();
    // Printed for a failed run as well, so a reader of the JSON gets the error and the unmatched
    // masks together.
    if (output().json) printRunJson(r.archive, s.host, error, unmatched);
    for (const std::string& mask : unmatched) warn(mask + ": no entry matches");
    if (error) {
        // A fault of the target folder is reported with the system's own reason. Only when that
        // does not apply does the general engine message follow, so one failure is not explained
        // twice.
        if (reportTargetFault(s.host, error, systemError)) return exitCodeFor(error);
        return reportEngineError(
            error, entryErrorContext(s.host, error, r.archive) + damageReason(s.engine, error));
    }
    // Without an engine error the run still counts as incomplete when a mask matched nothing or an
    // existing file was kept. Extracting nine files and keeping a tenth returns kExitIncomplete,
    // not 0.
    return unmatched.empty() && s.host.keptExisting.empty() ? 0 : kExitIncomplete;
}

}  // namespace

void addExtractCommand(CLI::App& program, int& status) {
    auto r = std::make_shared<ExtractRequest>();
    CLI::App* c = program.add_subcommand("extract", "extract entries into a folder");
    c->alias("x");
    c->add_option("archive", r->archive, "the archive, or an installer with one (- reads stdin)")
        ->type_name("ARCHIVE")
        ->required();
    c->add_option("masks", r->masks, "entries to extract (wildcards * and ?; default all)")
        ->type_name("MASK")
        ->take_all();
    c->add_option("-o,--output", r->folder, "the folder to extract into (default .)")
        ->type_name("DIR");
    // One value per -x, so a word after it is still read as a mask to extract.
    c->add_option("-x,--exclude", r->excludes, "leave out the entries MASK selects")
        ->type_name("MASK")
        ->allow_extra_args(false)
        ->take_all();
    c->add_flag("-y,--yes", r->replace, "replace existing files without asking");
    c->add_flag("-n,--skip-existing", r->skipExisting, "keep existing files without asking");
    addJsonOption(*c);
    addCommonOptions(*c, r->common);
    addOutputOptions(*c);
    // The copied pointer keeps the request alive until the command runs.
    c->callback([r, &status] { status = runExtract(*r); });
}

}  // namespace zbx::tool

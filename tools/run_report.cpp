/*
 * Turns what a run left in ToolHost into output: a JSON document on stdout, or a single failure
 * line naming the output file at fault. Both functions read fields that the engine callbacks
 * filled during the run, so they belong after the engine call and before the host is gone. When
 * reportTargetFault returns false it has printed nothing, and the caller still has to report the
 * error.
 */
#include "tools/run_report.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "common/exit_codes.h"

namespace zbx::tool {

void printRunJson(const std::string& archive, const ToolHost& host, EngineError error,
                  const std::vector<std::string>& unmatchedMasks) {
    nlohmann::ordered_json out;
    out["archive"] = archive;
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const ToolHost::EntryResult& r : host.results) {
        nlohmann::ordered_json e;
        e["name"] = r.name;
        if (!r.target.empty()) e["target"] = r.target;
        e["size"] = r.size;
        e["packed"] = r.packed;
        bool kept = false;
        // Kept files are matched by target path, and an error outranks "kept" in the result below.
        for (const std::string& k : host.keptExisting) kept = kept || k == r.target;
        e["result"] = r.error ? "error" : kept ? "kept" : "ok";
        if (r.error) {
            e["code"] = r.error;
            e["error"] = errorMeaning(r.error);
        }
        entries.push_back(std::move(e));
    }
    out["entries"] = std::move(entries);
    out["kept"] = host.keptExisting;
    out["unmatchedMasks"] = unmatchedMasks;
    if (error) {
        out["error"] = errorMeaning(error);
        out["code"] = error;
        out["exitCode"] = exitCodeFor(error);
    } else {
        out["error"] = nullptr;
    }
    // By default dump throws on text that is not valid UTF-8; the replace handler substitutes such
    // bytes, so an odd entry name cannot cost the whole document.
    std::string text = out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::printf("%s\n", text.c_str());
}

bool reportTargetFault(const ToolHost& host, EngineError error, int savedSystemError) {
    // A saved system error of 0 means no reason is known, so the general report is left to the
    // caller.
    if (error == kErrWriteFailed && savedSystemError && !host.currentTarget.empty()) {
        reportFailure(
            "cannot write " + host.currentTarget + ": " + systemErrorText(savedSystemError),
            exitCodeFor(error), host.currentTarget);
        return true;
    }
    if (error != kErrOpenFailed || host.currentTarget.empty()) return false;
    // The current entry finished (its target was made): the fault lies elsewhere.
    if (!host.results.empty() && host.results.back().target == host.currentTarget &&
        host.results.back().error != kErrOpenFailed)
        return false;
    std::string target = host.currentTarget;
    while (target.size() > 1 && (target.back() == '/' || target.back() == '\\')) target.pop_back();
    // A name that does not fit reaches the engine cut: the entry, not that
    // cut path, is what to name.
    std::string entry = host.currentEntry;
    while (!entry.empty() && (entry.back() == '/' || entry.back() == '\\')) entry.pop_back();
    // The target must end with the entry name: "/out/docs/a.txt" ends with "docs/a.txt" and is
    // reported, while a path cut to "/out/docs/a.t" is not.
    if (target.size() < entry.size() ||
        target.compare(target.size() - entry.size(), entry.size(), entry) != 0)
        return false;
    reportFailure("cannot create " + target + ": " + whyCannotCreate(target, savedSystemError),
                  exitCodeFor(error), target);
    return true;
}

}  // namespace zbx::tool
